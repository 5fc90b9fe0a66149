// Painting and mouse handling of the push button TColorButton.

#include "controls/colorbutton.h"

namespace xa {

TColorButton::TColorButton(QWidget *owner) : TPanel(owner)
{
    SetParentColor(true);
    SetBevelOuter(bvLowered);
    SetBevelInner(bvRaised);
}

void TColorButton::MouseDown(TMouseButton button, TShiftState shift, int x, int y)
{
    TPanel::MouseDown(button, shift, x, y);
    SetBevelInner(bvLowered);
    // Painted now: a click handler that blocks must already show the press.
    Repaint();
}

void TColorButton::MouseUp(TMouseButton button, TShiftState shift, int x, int y)
{
    // The rest look is back before OnMouseUp runs.
    SetBevelInner(bvRaised);
    Repaint();
    TPanel::MouseUp(button, shift, x, y);
}

} // namespace xa
