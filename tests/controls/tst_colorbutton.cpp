// The push button: its look at every moment of a click, and that the screen
// shows the press before any handler runs.

#include "controls/colorbutton.h"
#include "mousescript.h"

#include <QTest>

using namespace xa;
using namespace xa::test;

class TestColorButton : public QObject
{
    Q_OBJECT

private slots:
    void looksThroughClicks_data();
    void looksThroughClicks();
    void pressIsOnScreenBeforeHandlers();
    void pressedLookDiffersOnlyInInnerBevel();
};

void TestColorButton::looksThroughClicks_data()
{
    QTest::addColumn<bool>("viaWindow");
    QTest::addColumn<QString>("script");
    QTest::addColumn<QStringList>("expected");

    const auto row = [](const char *name, const QString &script, const QStringList &expected) {
        QTest::addRow("%s, widget events", name) << false << script << expected;
        QTest::addRow("%s, window events", name) << true << script << expected;
    };
    // OnMouseDown sees the rest look, OnClick the pressed one, OnMouseUp the
    // rest look again; "=" is the look after each step.
    row("left click", "L+@92,20 L-@92,20",
        {"OnMouseDown(L) raised", "= lowered", "OnClick lowered", "OnMouseUp(L) raised", "= raised"});
    row("left click released on the last pixel", "L+@92,20 L-@184,40",
        {"OnMouseDown(L) raised", "= lowered", "OnClick lowered", "OnMouseUp(L) raised", "= raised"});
    row("moved off while held, released outside", "L+@92,20 ~@185,20 L-@185,20",
        {"OnMouseDown(L) raised", "= lowered", "= lowered", "OnMouseUp(L) raised", "= raised"});
    row("right click", "R+@92,20 R-@92,20", {"OnMouseDown(R) raised", "= lowered", "OnMouseUp(R) raised", "= raised"});
    row("double click: one OnClick, the second press sinks again", "L2@92,20",
        {"OnMouseDown(L) raised", "OnClick lowered", "OnMouseUp(L) raised", "OnDblClick raised",
         "OnMouseDown(L,double) raised", "OnMouseUp(L) raised", "= raised"});
}

void TestColorButton::looksThroughClicks()
{
    QFETCH(bool, viaWindow);
    QFETCH(QString, script);
    QFETCH(QStringList, expected);
    auto host = makeHost();
    auto *button = new TColorButton(host.get());
    button->move(50, 50);
    LookLog log;
    log.attach(button);
    QVERIFY(showHost(host.get()));

    playMouse(button, viaWindow, script, [&] { log.addLook(); });
    QCOMPARE(log.m_lines, expected);
}

void TestColorButton::pressIsOnScreenBeforeHandlers()
{
    // Straight to the widget: no event processing between the steps, so only
    // what the button paints at once reaches the probe.
    auto host = makeHost();
    auto *button = new TColorButton(host.get());
    button->move(50, 50);
    PaintProbe probe(button);
    QStringList onScreen;
    const auto lastPainted = [&] { return probe.m_painted.isEmpty() ? QString() : probe.m_painted.last(); };
    button->OnClick = [&](QObject *) { onScreen << "OnClick " + lastPainted(); };
    button->OnMouseUp
        = [&](QObject *, TMouseButton, TShiftState, int, int) { onScreen << "OnMouseUp " + lastPainted(); };
    QVERIFY(showHost(host.get()));
    QCoreApplication::processEvents();
    probe.m_painted.clear();

    QTest::mousePress(button, Qt::LeftButton);
    QCOMPARE(probe.m_painted, QStringList{"lowered"});
    QTest::mouseRelease(button, Qt::LeftButton);
    // A handler that opens a dialog keeps the pressed look on screen.
    QCOMPARE(onScreen, (QStringList{"OnClick lowered", "OnMouseUp raised"}));
}

void TestColorButton::pressedLookDiffersOnlyInInnerBevel()
{
    auto host = makeHost();
    auto *button = new TColorButton(host.get());
    button->move(50, 50);
    button->SetCaption(QStringLiteral("XML einlesen"));
    QVERIFY(showHost(host.get()));

    const QImage rest = button->grab().toImage();
    QTest::mousePress(button, Qt::LeftButton);
    const QImage pressed = button->grab().toImage();
    QTest::mouseRelease(button, Qt::LeftButton);
    QCOMPARE(button->grab().toImage(), rest);

    // Ring 1 (second pixel from the edge) is the inner bevel.
    const int w = rest.width();
    const int h = rest.height();
    int ringPixels = 0;
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const bool onInnerRing
                = (x == 1 || x == w - 2 || y == 1 || y == h - 2) && x >= 1 && x <= w - 2 && y >= 1 && y <= h - 2;
            const bool differs = rest.pixel(x, y) != pressed.pixel(x, y);
            QVERIFY2(
                differs == onInnerRing,
                qPrintable(QStringLiteral("pixel (%1,%2) %3").arg(x).arg(y).arg(differs ? "changed" : "unchanged")));
            ringPixels += onInnerRing;
        }
    }
    QCOMPARE(ringPixels, 2 * (w - 2) + 2 * (h - 2) - 4);
}

QTEST_MAIN(TestColorButton)
#include "tst_colorbutton.moc"
