#pragma once

// Helpers shared by the panel button tests: a host window, real mouse input
// from a short script, and a log of what the button reported and showed.

#include "controls/panel.h"

#include <QEvent>
#include <QObject>
#include <QRegularExpression>
#include <QStringList>
#include <QTest>
#include <QWidget>
#include <QWindow>

#include <functional>
#include <memory>

namespace xa::test {

// A shown top-level window with room around the button at (50, 50), so that
// a release beside the button still lands inside the window.
inline std::unique_ptr<QWidget> makeHost()
{
    auto host = std::make_unique<QWidget>();
    host->resize(400, 200);
    return host;
}

inline bool showHost(QWidget *host)
{
    host->show();
    return QTest::qWaitForWindowExposed(host);
}

inline QString lookName(TBevelCut cut)
{
    switch (cut) {
    case bvNone:
        return QStringLiteral("none");
    case bvLowered:
        return QStringLiteral("lowered");
    case bvRaised:
        return QStringLiteral("raised");
    case bvSpace:
        return QStringLiteral("space");
    }
    return QStringLiteral("?");
}

inline QString buttonName(TMouseButton button)
{
    return button == mbLeft ? QStringLiteral("L") : button == mbRight ? QStringLiteral("R") : QStringLiteral("M");
}

// Plays a script of mouse steps on widget, positions in its own coordinates:
//   L+@x,y  L-@x,y   press / release of the left button (R right, M middle)
//   L2@x,y           a whole double click: press, release, press, release
//   ~@x,y            move with the held buttons
// viaWindow sends the events to the window as the window system would, so
// Qt's own grab and double-click detection take part; otherwise they go
// straight to the widget. afterStep runs after every step.
inline void playMouse(QWidget *widget, bool viaWindow, const QString &script,
                      const std::function<void()> &afterStep = {})
{
    static const QRegularExpression step(QStringLiteral("^(?:([LRM])([-+2])|~)@(-?\\d+),(-?\\d+)$"));
    for (const QString &token : script.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        const QRegularExpressionMatch m = step.match(token);
        QVERIFY2(m.hasMatch(), qPrintable(QStringLiteral("bad step ") + token));
        const QPoint pos(m.captured(3).toInt(), m.captured(4).toInt());
        const QString b = m.captured(1);
        const Qt::MouseButton button = b == QLatin1String("L") ? Qt::LeftButton
            : b == QLatin1String("R")                          ? Qt::RightButton
                                                               : Qt::MiddleButton;
        const QString action = b.isEmpty() ? QStringLiteral("~") : m.captured(2);
        if (viaWindow) {
            QWindow *window = widget->window()->windowHandle();
            const QPoint at = widget->mapTo(widget->window(), pos);
            if (action == QLatin1String("+"))
                QTest::mousePress(window, button, {}, at);
            else if (action == QLatin1String("-"))
                QTest::mouseRelease(window, button, {}, at);
            else if (action == QLatin1String("2"))
                QTest::mouseDClick(window, button, {}, at);
            else
                QTest::mouseMove(window, at);
        } else {
            if (action == QLatin1String("+")) {
                QTest::mousePress(widget, button, {}, pos);
            } else if (action == QLatin1String("-")) {
                QTest::mouseRelease(widget, button, {}, pos);
            } else if (action == QLatin1String("2")) {
                QTest::mouseClick(widget, button, {}, pos);
                QTest::mouseDClick(widget, button, {}, pos);
                QTest::mouseRelease(widget, button, {}, pos);
            } else {
                QTest::mouseMove(widget, pos);
            }
        }
        if (afterStep)
            afterStep();
    }
}

// Logs a button's events with its inner bevel at that moment, e.g.
// "OnClick lowered", plus "= lowered" for the look after each script step.
// state, if given, adds the button's state ("down" / "up") to every line.
class LookLog
{
public:
    QStringList m_lines;

    void attach(TPanel *panel, std::function<QString()> state = {})
    {
        m_panel = panel;
        m_state = std::move(state);
        panel->OnMouseDown = [this](QObject *, TMouseButton b, TShiftState s, int, int) {
            add(QStringLiteral("OnMouseDown(%1%2)")
                    .arg(buttonName(b), s.testFlag(ssDouble) ? QStringLiteral(",double") : QString()));
        };
        panel->OnMouseUp = [this](QObject *, TMouseButton b, TShiftState, int, int) {
            add(QStringLiteral("OnMouseUp(%1)").arg(buttonName(b)));
        };
        panel->OnClick = [this](QObject *) { add(QStringLiteral("OnClick")); };
        panel->OnDblClick = [this](QObject *) { add(QStringLiteral("OnDblClick")); };
    }

    void addLook() { add(QStringLiteral("=")); }

private:
    void add(const QString &what)
    {
        QString line = what + QLatin1Char(' ') + lookName(m_panel->BevelInner());
        if (m_state)
            line += QLatin1Char(' ') + m_state();
        m_lines << line;
    }

    TPanel *m_panel = nullptr;
    std::function<QString()> m_state;
};

// Records the inner bevel of every paint of a widget, as it goes on screen.
class PaintProbe : public QObject
{
public:
    explicit PaintProbe(TPanel *panel) : m_panel(panel) { panel->installEventFilter(this); }

    QStringList m_painted;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == m_panel && event->type() == QEvent::Paint)
            m_painted << lookName(m_panel->BevelInner());
        return false;
    }

private:
    TPanel *m_panel;
};

} // namespace xa::test
