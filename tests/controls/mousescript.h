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
inline std::unique_ptr<QWidget> MakeHost()
{
    auto host = std::make_unique<QWidget>();
    host->resize(400, 200);
    return host;
}

inline bool ShowHost(QWidget *host)
{
    host->show();
    return QTest::qWaitForWindowExposed(host);
}

inline QString LookName(TBevelCut cut)
{
    switch (cut) {
    case bvNone: return QStringLiteral("none");
    case bvLowered: return QStringLiteral("lowered");
    case bvRaised: return QStringLiteral("raised");
    case bvSpace: return QStringLiteral("space");
    }
    return QStringLiteral("?");
}

inline QString ButtonName(TMouseButton button)
{
    return button == mbLeft ? QStringLiteral("L") : button == mbRight ? QStringLiteral("R")
                                                                      : QStringLiteral("M");
}

// Plays a script of mouse steps on widget, positions in its own coordinates:
//   L+@x,y  L-@x,y   press / release of the left button (R right, M middle)
//   L2@x,y           a whole double click: press, release, press, release
//   ~@x,y            move with the held buttons
// viaWindow sends the events to the window as the window system would, so
// Qt's own grab and double-click detection take part; otherwise they go
// straight to the widget. afterStep runs after every step.
inline void PlayMouse(QWidget *widget, bool viaWindow, const QString &script,
                      const std::function<void()> &afterStep = {})
{
    static const QRegularExpression step(
        QStringLiteral("^(?:([LRM])([-+2])|~)@(-?\\d+),(-?\\d+)$"));
    for (const QString &token : script.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        const QRegularExpressionMatch m = step.match(token);
        QVERIFY2(m.hasMatch(), qPrintable(QStringLiteral("bad step ") + token));
        const QPoint pos(m.captured(3).toInt(), m.captured(4).toInt());
        const QString b = m.captured(1);
        const Qt::MouseButton button = b == QLatin1String("L") ? Qt::LeftButton
                                     : b == QLatin1String("R") ? Qt::RightButton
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
    QStringList Lines;

    void Attach(TPanel *panel, std::function<QString()> state = {})
    {
        FPanel = panel;
        FState = std::move(state);
        panel->OnMouseDown = [this](QObject *, TMouseButton b, TShiftState s, int, int) {
            Add(QStringLiteral("OnMouseDown(%1%2)")
                    .arg(ButtonName(b), s.testFlag(ssDouble) ? QStringLiteral(",double") : QString()));
        };
        panel->OnMouseUp = [this](QObject *, TMouseButton b, TShiftState, int, int) {
            Add(QStringLiteral("OnMouseUp(%1)").arg(ButtonName(b)));
        };
        panel->OnClick = [this](QObject *) { Add(QStringLiteral("OnClick")); };
        panel->OnDblClick = [this](QObject *) { Add(QStringLiteral("OnDblClick")); };
    }

    void AddLook() { Add(QStringLiteral("=")); }

private:
    void Add(const QString &what)
    {
        QString line = what + QLatin1Char(' ') + LookName(FPanel->BevelInner());
        if (FState)
            line += QLatin1Char(' ') + FState();
        Lines << line;
    }

    TPanel *FPanel = nullptr;
    std::function<QString()> FState;
};

// Records the inner bevel of every paint of a widget, as it goes on screen.
class PaintProbe : public QObject
{
public:
    explicit PaintProbe(TPanel *panel)
        : FPanel(panel)
    {
        panel->installEventFilter(this);
    }

    QStringList Painted;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == FPanel && event->type() == QEvent::Paint)
            Painted << LookName(FPanel->BevelInner());
        return false;
    }

private:
    TPanel *FPanel;
};

} // namespace xa::test
