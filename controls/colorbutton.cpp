#include "controls/colorbutton.h"

namespace xa {

TColorButton::TColorButton(QWidget *AOwner)
    : TPanel(AOwner)
{
    SetParentColor(true);
    SetBevelOuter(bvLowered);
    SetBevelInner(bvRaised);
}

void TColorButton::MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y)
{
    TPanel::MouseDown(Button, Shift, X, Y);
    SetBevelInner(bvLowered);
    // Painted now: a click handler that blocks must already show the press.
    Repaint();
}

void TColorButton::MouseUp(TMouseButton Button, TShiftState Shift, int X, int Y)
{
    // The rest look is back before OnMouseUp runs.
    SetBevelInner(bvRaised);
    Repaint();
    TPanel::MouseUp(Button, Shift, X, Y);
}

} // namespace xa
