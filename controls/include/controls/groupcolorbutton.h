#pragma once

// The toggle button TGroupColorButton, which stays down and can form a group.

#include "controls/panel.h"

#include <cstdint>

namespace xa {

enum TGrpBtnState : std::uint8_t { bsUp, bsDown, bsExclusive };

// The toggle button: a click presses it down, where it keeps the pressed
// look; a further click releases it if AllowAllUp. Buttons with the same
// positive GroupIndex on one parent are exclusive and share AllowAllUp;
// GroupIndex 0 with AllowAllUp makes a free on/off toggle.
class TGroupColorButton : public TPanel
{
    Q_OBJECT
    Q_PROPERTY(bool AllowAllUp READ AllowAllUp WRITE SetAllowAllUp)
    Q_PROPERTY(int GroupIndex READ GroupIndex WRITE SetGroupIndex)
    Q_PROPERTY(bool Down READ Down WRITE SetDown)

public:
    explicit TGroupColorButton(QWidget *owner = nullptr);

    bool AllowAllUp() const { return FAllowAllUp; }
    // With GroupIndex 0 any assignment makes it True.
    void SetAllowAllUp(bool value);
    int GroupIndex() const { return FGroupIndex; }
    void SetGroupIndex(int value);
    bool Down() const { return FDown; }
    // A down button is released by assignment only while AllowAllUp.
    void SetDown(bool value);

    void Dispatch(TMessage &message) override;

protected:
    void HandleButtonPressed(TMessage &message);
    void MouseDown(TMouseButton button, TShiftState shift, int x, int y) override;
    void MouseUp(TMouseButton button, TShiftState shift, int x, int y) override;
    void Click() override;

    // Tells the siblings of the same group about this button's state.
    void NotifyGroup();

private:
    // The group toggle button behind a notification's LParam, or nullptr.
    TGroupColorButton *senderOf(const TMessage &message) const;

    std::int32_t FGroupIndex = 0;
    bool FDown = false;
    bool FAllowAllUp = false;

protected:
    // bsExclusive exactly while FDown; a mouse release restores the rest look
    // only in bsUp.
    TGrpBtnState FState = bsUp;
};

} // namespace xa
