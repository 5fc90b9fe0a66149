#pragma once

// The bevelled panel TPanel that the buttons and the progress bar are made of.

#include <QColor>
#include <QFlags>
#include <QString>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <optional>

namespace xa {

// The cut of one bevel ring; a width of BevelWidth pixels each.
enum TBevelCut { bvNone, bvLowered, bvRaised, bvSpace };

enum TMouseButton { mbLeft, mbRight, mbMiddle };

enum TShiftStateFlag {
    ssShift = 0x01,
    ssAlt = 0x02,
    ssCtrl = 0x04,
    ssLeft = 0x08,
    ssRight = 0x10,
    ssMiddle = 0x20,
    // The second press of a double click.
    ssDouble = 0x40,
};
Q_DECLARE_FLAGS(TShiftState, TShiftStateFlag)

// A control notification handed from a parent to its child controls by
// direct call (see Broadcast). Result 0 lets the parent go on to the next child.
struct TMessage
{
    std::uint32_t Msg = 0;
    std::uint32_t WParam = 0;
    std::intptr_t LParam = 0;
    std::intptr_t Result = 0;
};

// Sent by a group toggle button that went down or changed its group settings;
// WParam is its group index, LParam its QObject address.
inline constexpr std::uint32_t ButtonPressedMessage = 0xB018;

// Event handlers: the control passes itself as Sender. An empty handler is
// simply not called.
using TNotifyEvent = std::function<void(QObject *sender)>;
using TMouseEvent = std::function<void(QObject *sender, TMouseButton button, TShiftState shift, int x, int y)>;

// Hands message to the message handling (TPanel::Dispatch) of every child
// control of parent. The children are taken once, before the first call, and
// served in two passes, each in child order: first the "non-windowed" ones,
// which here means without a native window of their own (Qt's alien widgets,
// the usual case), then those with one. Qt makes the siblings of a native
// widget native too unless Qt::AA_DontCreateNativeWidgetSiblings is set, so
// usually all children fall into one pass. Stops as soon as a receiver leaves
// a non-zero Result. Children that are not panels have no handling for these
// messages and are passed over.
void Broadcast(QWidget *parent, TMessage &message);

// A bevelled panel: an outer and an inner bevel, a background in Color and a
// caption centred both ways. Operated with the mouse only; it turns a left
// click into Click/OnClick and clicked() in the order described at
// mousePressEvent.
class TPanel : public QWidget
{
    Q_OBJECT
    Q_PROPERTY(QString Caption READ Caption WRITE SetCaption)
    Q_PROPERTY(QColor Color READ Color WRITE SetColor)
    Q_PROPERTY(bool ParentColor READ ParentColor WRITE SetParentColor)
    Q_PROPERTY(int BevelWidth READ BevelWidth WRITE SetBevelWidth)

public:
    explicit TPanel(QWidget *owner = nullptr);

    QString Caption() const { return m_caption; }
    void SetCaption(const QString &value);

    TBevelCut BevelOuter() const { return m_bevelOuter; }
    void SetBevelOuter(TBevelCut value);
    TBevelCut BevelInner() const { return m_bevelInner; }
    void SetBevelInner(TBevelCut value);
    int BevelWidth() const { return m_bevelWidth; }
    void SetBevelWidth(int value);

    // The background colour: the parent's while ParentColor is True, else the
    // panel's own (the palette's button face until one is assigned).
    QColor Color() const;
    // Assigning a colour turns ParentColor off.
    void SetColor(const QColor &value);
    bool ParentColor() const { return m_parentColor; }
    // Turning it off keeps the colour that was last taken from the parent.
    void SetParentColor(bool value);

    // Repaint at the next paint cycle.
    void Invalidate() { update(); }
    // Repaint now, before returning.
    void Repaint() { repaint(); }

    // Message handling: runs the handler for message.Msg, if the class has one.
    virtual void Dispatch(TMessage &message);

    // The containing control; nullptr for a top-level window.
    QWidget *Parent() const { return isWindow() ? nullptr : parentWidget(); }

    QSize sizeHint() const override;

    TNotifyEvent OnClick;
    TNotifyEvent OnDblClick;
    TMouseEvent OnMouseDown;
    TMouseEvent OnMouseUp;

signals:
    // Emitted by Click right after OnClick, for Qt-style receivers.
    void clicked();
    // After every change of size, once the panel has its new geometry.
    void resized();

protected:
    // Overridable hooks; the panel's own versions fire the matching events.
    virtual void MouseDown(TMouseButton button, TShiftState shift, int x, int y);
    virtual void MouseUp(TMouseButton button, TShiftState shift, int x, int y);
    virtual void Click();
    virtual void DblClick();

    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void changeEvent(QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void handlePress(QMouseEvent *event, TMouseButton button, bool isDouble);
    // Repaints this panel and every child that takes its colour from it.
    void colorChanged();

    QString m_caption;
    TBevelCut m_bevelOuter = bvRaised;
    TBevelCut m_bevelInner = bvNone;
    int m_bevelWidth = 1;
    // Invalid means the palette's button face.
    QColor m_color;
    bool m_parentColor = false;
    // Set by a left press that may still become a click at its release.
    bool m_clickArmed = false;

    // The button and the number of this panel's last press, to tell a double
    // click from a press that merely follows one made on another panel.
    std::optional<TMouseButton> m_lastPressButton;
    quint64 m_lastPressNumber = 0;
};

} // namespace xa

Q_DECLARE_OPERATORS_FOR_FLAGS(xa::TShiftState)
