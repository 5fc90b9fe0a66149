#pragma once

// The push button TColorButton, a panel that sinks while pressed.

#include "controls/panel.h"

namespace xa {

// The push button: a panel that stands raised inside a sunken frame and sinks
// while a mouse button is held on it. Its click is the panel's OnClick.
class TColorButton : public TPanel
{
    Q_OBJECT

public:
    explicit TColorButton(QWidget *owner = nullptr);

protected:
    void MouseDown(TMouseButton button, TShiftState shift, int x, int y) override;
    void MouseUp(TMouseButton button, TShiftState shift, int x, int y) override;
};

} // namespace xa
