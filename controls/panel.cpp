#include "controls/panel.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QtMath>

#include <optional>

namespace xa {

namespace {

std::optional<TMouseButton> ToMouseButton(Qt::MouseButton button)
{
    switch (button) {
    case Qt::LeftButton: return mbLeft;
    case Qt::RightButton: return mbRight;
    case Qt::MiddleButton: return mbMiddle;
    default: return std::nullopt;
    }
}

TShiftState ShiftStateOf(const QMouseEvent *event, bool isDouble)
{
    TShiftState shift;
    const Qt::KeyboardModifiers keys = event->modifiers();
    shift.setFlag(ssShift, keys.testFlag(Qt::ShiftModifier));
    shift.setFlag(ssAlt, keys.testFlag(Qt::AltModifier));
    shift.setFlag(ssCtrl, keys.testFlag(Qt::ControlModifier));
    const Qt::MouseButtons buttons = event->buttons();
    shift.setFlag(ssLeft, buttons.testFlag(Qt::LeftButton));
    shift.setFlag(ssRight, buttons.testFlag(Qt::RightButton));
    shift.setFlag(ssMiddle, buttons.testFlag(Qt::MiddleButton));
    shift.setFlag(ssDouble, isDouble);
    return shift;
}

// The pixel under the pointer; positions may carry fractions on scaled screens.
QPoint PixelOf(const QMouseEvent *event)
{
    const QPointF pos = event->position();
    return QPoint(qFloor(pos.x()), qFloor(pos.y()));
}

// One bevel ring per pixel of width, shrinking r as it goes. Top and left
// take the first colour, bottom and right (with their corners) the second.
void DrawBevel(QPainter &painter, QRect &r, TBevelCut cut, int width,
               const QColor &light, const QColor &dark)
{
    if (cut == bvNone)
        return;
    for (int i = 0; i < width && r.width() > 0 && r.height() > 0; ++i) {
        // A space ring shows the background, which is already there.
        if (cut != bvSpace) {
            const QColor &topLeft = cut == bvRaised ? light : dark;
            const QColor &bottomRight = cut == bvRaised ? dark : light;
            painter.fillRect(QRect(r.left(), r.top(), r.width() - 1, 1), topLeft);
            painter.fillRect(QRect(r.left(), r.top(), 1, r.height() - 1), topLeft);
            painter.fillRect(QRect(r.right(), r.top(), 1, r.height()), bottomRight);
            painter.fillRect(QRect(r.left(), r.bottom(), r.width(), 1), bottomRight);
        }
        r.adjust(1, 1, -1, -1);
    }
}

// Every press on any panel, counted: a panel's own last press is the last of
// all only while this count has not moved on.
quint64 PressCount = 0;

} // namespace

void Broadcast(QWidget *Parent, TMessage &Message)
{
    if (!Parent)
        return;
    // "Non-windowed" children are the alien widgets: those without a
    // native window. Guarded pointers, because a receiver may delete a sibling.
    QList<QPointer<QWidget>> nonWindowed;
    QList<QPointer<QWidget>> windowed;
    for (QObject *child : Parent->children()) {
        auto *widget = qobject_cast<QWidget *>(child);
        if (!widget || widget->isWindow())
            continue;
        (widget->testAttribute(Qt::WA_NativeWindow) ? windowed : nonWindowed).append(widget);
    }
    for (const auto *list : {&nonWindowed, &windowed}) {
        for (const QPointer<QWidget> &widget : *list) {
            if (!widget)
                continue;
            if (auto *panel = qobject_cast<TPanel *>(widget.data()))
                panel->Dispatch(Message);
            if (Message.Result != 0)
                return;
        }
    }
}

TPanel::TPanel(QWidget *AOwner)
    : QWidget(AOwner)
{
    setFocusPolicy(Qt::NoFocus);
    setAttribute(Qt::WA_OpaquePaintEvent);
    resize(185, 41);
}

void TPanel::SetCaption(const QString &Value)
{
    if (FCaption == Value)
        return;
    FCaption = Value;
    update();
}

void TPanel::SetBevelOuter(TBevelCut Value)
{
    FBevelOuter = Value;
    update();
}

void TPanel::SetBevelInner(TBevelCut Value)
{
    FBevelInner = Value;
    update();
}

void TPanel::SetBevelWidth(int Value)
{
    FBevelWidth = qMax(1, Value);
    update();
}

QColor TPanel::Color() const
{
    if (FParentColor) {
        if (const QWidget *parent = Parent()) {
            if (const auto *panel = qobject_cast<const TPanel *>(parent))
                return panel->Color();
            return parent->palette().color(parent->backgroundRole());
        }
    }
    return FColor.isValid() ? FColor : palette().color(QPalette::Button);
}

void TPanel::SetColor(const QColor &Value)
{
    FColor = Value;
    FParentColor = false;
    ColorChanged();
}

void TPanel::SetParentColor(bool Value)
{
    if (FParentColor == Value)
        return;
    if (!Value && Parent())
        FColor = Color();
    FParentColor = Value;
    ColorChanged();
}

void TPanel::ColorChanged()
{
    update();
    for (QObject *child : children()) {
        auto *panel = qobject_cast<TPanel *>(child);
        if (panel && panel->FParentColor && !panel->isWindow())
            panel->ColorChanged();
    }
}

void TPanel::Dispatch(TMessage &)
{
}

QSize TPanel::sizeHint() const
{
    return QSize(185, 41);
}

void TPanel::MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y)
{
    if (OnMouseDown)
        OnMouseDown(this, Button, Shift, X, Y);
}

void TPanel::MouseUp(TMouseButton Button, TShiftState Shift, int X, int Y)
{
    if (OnMouseUp)
        OnMouseUp(this, Button, Shift, X, Y);
}

void TPanel::Click()
{
    if (OnClick)
        OnClick(this);
}

void TPanel::DblClick()
{
    if (OnDblClick)
        OnDblClick(this);
}

void TPanel::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    QRect r = rect();
    painter.fillRect(r, Color());
    const QColor light = palette().color(QPalette::Light);
    const QColor dark = palette().color(QPalette::Dark);
    DrawBevel(painter, r, FBevelOuter, FBevelWidth, light, dark);
    DrawBevel(painter, r, FBevelInner, FBevelWidth, light, dark);
    if (!FCaption.isEmpty()) {
        painter.setPen(palette().color(QPalette::WindowText));
        painter.drawText(r, Qt::AlignCenter | Qt::TextSingleLine, FCaption);
    }
}

// Qt grabs the mouse for the widget that took a press until the last button
// is released, so the left release reaches the panel wherever it happens: that
// is the capture a click relies on. A left press arms a click; its release
// disarms it and clicks only inside the panel, before MouseUp, so a click
// handler still sees the pressed look.
void TPanel::mousePressEvent(QMouseEvent *event)
{
    const std::optional<TMouseButton> button = ToMouseButton(event->button());
    if (!button) {
        event->ignore();
        return;
    }
    HandlePress(event, *button, false);
}

void TPanel::mouseDoubleClickEvent(QMouseEvent *event)
{
    const std::optional<TMouseButton> button = ToMouseButton(event->button());
    if (!button) {
        event->ignore();
        return;
    }
    // Qt sends this in place of the second press of a double click; the press
    // itself never arrives. Qt pairs presses per window, so the first press
    // may have gone to a neighbour: only when the last press of all was this
    // panel's, with the same button, is this its second press.
    HandlePress(event, *button, FLastPressButton == button && FLastPressNumber == PressCount);
}

void TPanel::HandlePress(QMouseEvent *event, TMouseButton Button, bool IsDouble)
{
    event->accept();
    FLastPressButton = Button;
    FLastPressNumber = ++PressCount;
    const QPoint pixel = PixelOf(event);
    const TShiftState shift = ShiftStateOf(event, IsDouble);
    QPointer<TPanel> alive(this);
    if (Button == mbLeft) {
        FClickArmed = !IsDouble;
        if (IsDouble) {
            DblClick();
            if (!alive)
                return;
        }
    }
    MouseDown(Button, shift, pixel.x(), pixel.y());
}

void TPanel::mouseReleaseEvent(QMouseEvent *event)
{
    const std::optional<TMouseButton> button = ToMouseButton(event->button());
    if (!button) {
        event->ignore();
        return;
    }
    event->accept();
    const QPoint pixel = PixelOf(event);
    const TShiftState shift = ShiftStateOf(event, false);
    if (*button == mbLeft && FClickArmed) {
        FClickArmed = false;
        if (rect().contains(pixel)) {
            QPointer<TPanel> alive(this);
            Click();
            // A click handler may have closed and deleted the panel.
            if (!alive)
                return;
        }
    }
    MouseUp(*button, shift, pixel.x(), pixel.y());
}

void TPanel::changeEvent(QEvent *event)
{
    // A parent's new palette or a new parent may bring a new colour.
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::ParentChange)
        ColorChanged();
    QWidget::changeEvent(event);
}

} // namespace xa
