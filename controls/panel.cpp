// Painting of the bevelled panel TPanel and its caption.

#include "controls/panel.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QtMath>

#include <optional>

namespace xa {

namespace {

std::optional<TMouseButton> toMouseButton(Qt::MouseButton button)
{
    switch (button) {
    case Qt::LeftButton:
        return mbLeft;
    case Qt::RightButton:
        return mbRight;
    case Qt::MiddleButton:
        return mbMiddle;
    default:
        return std::nullopt;
    }
}

TShiftState shiftStateOf(const QMouseEvent *event, bool isDouble)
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
QPoint pixelOf(const QMouseEvent *event)
{
    const QPointF pos = event->position();
    return QPoint(qFloor(pos.x()), qFloor(pos.y()));
}

// One bevel ring per pixel of width, shrinking r as it goes. Top and left
// take the first colour, bottom and right (with their corners) the second.
void drawBevel(QPainter &painter, QRect &r, TBevelCut cut, int width, const QColor &light, const QColor &dark)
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
quint64 pressCount = 0;

} // namespace

void Broadcast(QWidget *parent, TMessage &message)
{
    if (!parent)
        return;
    // "Non-windowed" children are the alien widgets: those without a
    // native window. Guarded pointers, because a receiver may delete a sibling.
    QList<QPointer<QWidget>> nonWindowed;
    QList<QPointer<QWidget>> windowed;
    for (QObject *child : parent->children()) {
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
                panel->Dispatch(message);
            if (message.Result != 0)
                return;
        }
    }
}

TPanel::TPanel(QWidget *owner) : QWidget(owner)
{
    setFocusPolicy(Qt::NoFocus);
    setAttribute(Qt::WA_OpaquePaintEvent);
    resize(185, 41);
}

void TPanel::SetCaption(const QString &value)
{
    if (m_caption == value)
        return;
    m_caption = value;
    update();
}

void TPanel::SetBevelOuter(TBevelCut value)
{
    m_bevelOuter = value;
    update();
}

void TPanel::SetBevelInner(TBevelCut value)
{
    m_bevelInner = value;
    update();
}

void TPanel::SetBevelWidth(int value)
{
    m_bevelWidth = qMax(1, value);
    update();
}

QColor TPanel::Color() const
{
    if (m_parentColor) {
        if (const QWidget *parent = Parent()) {
            if (const auto *panel = qobject_cast<const TPanel *>(parent))
                return panel->Color();
            return parent->palette().color(parent->backgroundRole());
        }
    }
    return m_color.isValid() ? m_color : palette().color(QPalette::Button);
}

void TPanel::SetColor(const QColor &value)
{
    m_color = value;
    m_parentColor = false;
    colorChanged();
}

void TPanel::SetParentColor(bool value)
{
    if (m_parentColor == value)
        return;
    if (!value && Parent())
        m_color = Color();
    m_parentColor = value;
    colorChanged();
}

void TPanel::colorChanged()
{
    update();
    for (QObject *child : children()) {
        auto *panel = qobject_cast<TPanel *>(child);
        if (panel && panel->m_parentColor && !panel->isWindow())
            panel->colorChanged();
    }
}

void TPanel::Dispatch(TMessage &) {}

QSize TPanel::sizeHint() const
{
    return QSize(185, 41);
}

void TPanel::MouseDown(TMouseButton button, TShiftState shift, int x, int y)
{
    if (OnMouseDown)
        OnMouseDown(this, button, shift, x, y);
}

void TPanel::MouseUp(TMouseButton button, TShiftState shift, int x, int y)
{
    if (OnMouseUp)
        OnMouseUp(this, button, shift, x, y);
}

void TPanel::Click()
{
    QPointer<TPanel> alive(this);
    if (OnClick)
        OnClick(this);
    // The handler may have deleted the panel.
    if (alive)
        emit clicked();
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
    drawBevel(painter, r, m_bevelOuter, m_bevelWidth, light, dark);
    drawBevel(painter, r, m_bevelInner, m_bevelWidth, light, dark);
    if (!m_caption.isEmpty()) {
        painter.setPen(palette().color(QPalette::WindowText));
        painter.drawText(r, Qt::AlignCenter | Qt::TextSingleLine, m_caption);
    }
}

// Qt grabs the mouse for the widget that took a press until the last button
// is released, so the left release reaches the panel wherever it happens: that
// is the capture a click relies on. A left press arms a click; its release
// disarms it and clicks only inside the panel, before MouseUp, so a click
// handler still sees the pressed look.
void TPanel::mousePressEvent(QMouseEvent *event)
{
    const std::optional<TMouseButton> button = toMouseButton(event->button());
    if (!button) {
        event->ignore();
        return;
    }
    handlePress(event, *button, false);
}

void TPanel::mouseDoubleClickEvent(QMouseEvent *event)
{
    const std::optional<TMouseButton> button = toMouseButton(event->button());
    if (!button) {
        event->ignore();
        return;
    }
    // Qt sends this in place of the second press of a double click; the press
    // itself never arrives. Qt pairs presses per window, so the first press
    // may have gone to a neighbour: only when the last press of all was this
    // panel's, with the same button, is this its second press.
    handlePress(event, *button, m_lastPressButton == button && m_lastPressNumber == pressCount);
}

void TPanel::handlePress(QMouseEvent *event, TMouseButton button, bool isDouble)
{
    event->accept();
    m_lastPressButton = button;
    m_lastPressNumber = ++pressCount;
    const QPoint pixel = pixelOf(event);
    const TShiftState shift = shiftStateOf(event, isDouble);
    QPointer<TPanel> alive(this);
    if (button == mbLeft) {
        m_clickArmed = !isDouble;
        if (isDouble) {
            DblClick();
            if (!alive)
                return;
        }
    }
    MouseDown(button, shift, pixel.x(), pixel.y());
}

void TPanel::mouseReleaseEvent(QMouseEvent *event)
{
    const std::optional<TMouseButton> button = toMouseButton(event->button());
    if (!button) {
        event->ignore();
        return;
    }
    event->accept();
    const QPoint pixel = pixelOf(event);
    const TShiftState shift = shiftStateOf(event, false);
    if (*button == mbLeft && m_clickArmed) {
        m_clickArmed = false;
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
        colorChanged();
    QWidget::changeEvent(event);
}

void TPanel::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    emit resized();
}

} // namespace xa
