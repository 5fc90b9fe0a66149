// Painting, mouse handling and grouping of the toggle button TGroupColorButton.

#include "controls/groupcolorbutton.h"

namespace xa {

TGroupColorButton::TGroupColorButton(QWidget *owner) : TPanel(owner)
{
    SetParentColor(true);
    SetBevelOuter(bvLowered);
    SetBevelInner(bvRaised);
}

void TGroupColorButton::SetDown(bool value)
{
    if (value == FDown)
        return;
    if (FDown && !FAllowAllUp)
        return;
    FDown = value;
    if (value) {
        FState = bsExclusive;
        SetBevelInner(bvLowered);
    } else {
        FState = bsUp;
        SetBevelInner(bvRaised);
    }
    Invalidate();
    if (value)
        NotifyGroup();
}

void TGroupColorButton::SetAllowAllUp(bool value)
{
    // A button of no group must stay free to toggle.
    if (FGroupIndex == 0) {
        FAllowAllUp = true;
        return;
    }
    if (value != FAllowAllUp) {
        FAllowAllUp = value;
        NotifyGroup();
    }
}

void TGroupColorButton::SetGroupIndex(int value)
{
    if (value == FGroupIndex)
        return;
    FGroupIndex = value;
    if (value == 0)
        FAllowAllUp = true;
    else
        NotifyGroup();
}

void TGroupColorButton::NotifyGroup()
{
    QWidget *parent = Parent();
    if (FGroupIndex == 0 || !parent)
        return;
    TMessage message;
    message.Msg = ButtonPressedMessage;
    // The word carries the index's bits; a negative index becomes a large
    // unsigned number that no receiver's index equals.
    message.WParam = static_cast<std::uint32_t>(FGroupIndex);
    message.LParam = reinterpret_cast<std::intptr_t>(static_cast<QObject *>(this));
    message.Result = 0;
    xa::Broadcast(parent, message);
}

void TGroupColorButton::Dispatch(TMessage &message)
{
    if (message.Msg == ButtonPressedMessage)
        HandleButtonPressed(message);
    else
        TPanel::Dispatch(message);
}

TGroupColorButton *TGroupColorButton::senderOf(const TMessage &message) const
{
    // LParam is only an address; it is trusted once it is found among the
    // siblings, which is where a notification through the parent comes from.
    // Anything else, or a sibling of another class, is not a group member.
    const QWidget *parent = Parent();
    if (!parent)
        return nullptr;
    for (QObject *child : parent->children()) {
        if (reinterpret_cast<std::intptr_t>(child) == message.LParam)
            return qobject_cast<TGroupColorButton *>(child);
    }
    return nullptr;
}

void TGroupColorButton::HandleButtonPressed(TMessage &message)
{
    // Signed against unsigned, both widened: a negative own index never
    // matches, so such a button forms no group.
    if (static_cast<std::int64_t>(FGroupIndex) != static_cast<std::int64_t>(message.WParam))
        return;
    TGroupColorButton *sender = senderOf(message);
    if (!sender || sender == this)
        return;
    if (sender->FDown && FDown) {
        FDown = false;
        FState = bsUp;
        SetBevelInner(bvRaised);
        Invalidate();
    }
    FAllowAllUp = sender->FAllowAllUp;
}

void TGroupColorButton::Click()
{
    if (!FDown) {
        FDown = true;
        FState = bsExclusive;
        NotifyGroup();
    } else if (FAllowAllUp) {
        FDown = false;
        FState = bsUp;
    }
    // The look follows in MouseUp, right after this in the same release.
    TPanel::Click();
}

void TGroupColorButton::MouseDown(TMouseButton button, TShiftState shift, int x, int y)
{
    TPanel::MouseDown(button, shift, x, y);
    SetBevelInner(bvLowered);
    Repaint();
}

void TGroupColorButton::MouseUp(TMouseButton button, TShiftState shift, int x, int y)
{
    TPanel::MouseUp(button, shift, x, y);
    // A down button keeps the pressed look.
    if (FState == bsUp)
        SetBevelInner(bvRaised);
    Repaint();
}

} // namespace xa
