// The bevelled panel layer: defaults, painting, colour, click delivery and
// the broadcast of control notifications.

#include "controls/colorbutton.h"
#include "controls/groupcolorbutton.h"
#include "controls/panel.h"
#include "mousescript.h"

#include <QLabel>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTest>

using namespace xa;
using namespace xa::test;

namespace {

// Checks TPanel and the two buttons built on it from the outside: getters, colours read back from
// grabbed images, and handlers fired by simulated input. The mouse tests play a short script into
// a panel on a host window; the handlers append text to a log, and the log is compared as a whole,
// so the order of calls counts as much as their number. The broadcast test works the same way,
// with panels that write their names into one shared list. Handlers are set before the host is
// shown and the input begins.
QString shiftNames(TShiftState shift)
{
    QStringList names;
    const QList<QPair<TShiftStateFlag, const char *>> flags
        = {{ssShift, "ssShift"}, {ssAlt, "ssAlt"},       {ssCtrl, "ssCtrl"},    {ssLeft, "ssLeft"},
           {ssRight, "ssRight"}, {ssMiddle, "ssMiddle"}, {ssDouble, "ssDouble"}};
    // The names come out in table order, not in the order the buttons went down, so a double click
    // reads {ssLeft+ssDouble}. No flag set gives {}. The expected strings in clickDelivery_data
    // rely on both.
    for (const auto &[flag, name] : flags) {
        if (shift.testFlag(flag))
            names << QLatin1String(name);
    }
    return QLatin1Char('{') + names.join(QLatin1Char('+')) + QLatin1Char('}');
}

// Receives notifications by name into a shared list and can act on them.
class RecordingPanel : public TPanel
{
public:
    RecordingPanel(const QString &name, QWidget *parent, QStringList *received) : TPanel(parent), m_received(received)
    {
        setObjectName(name);
    }

    std::function<void(TMessage &)> m_onReceive;

    void Dispatch(TMessage &message) override
    {
        *m_received << objectName();
        // The name is already in the list when the callback runs, so a panel that stops the pass
        // still shows up as reached. The callback is optional; calling an empty std::function
        // would throw.
        if (m_onReceive)
            m_onReceive(message);
    }

private:
    // Not owned. The panels of one test share the list, so the order of its entries is the order
    // of delivery across them.
    QStringList *m_received;
};

} // namespace

class TestPanel : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test pairs a slot with the one of the same name plus _data: that one runs first, then the
    // test runs once for each row it added. Renaming one of a pair without the other cuts the test
    // off from its rows.
    void defaults_data();
    void defaults();
    void keysDoNotClick();
    void bevels_data();
    void bevels();
    void captionCentred();
    void parentColor_data();
    void parentColor();
    void repaintNowInvalidateLater();
    void clickDelivery_data();
    void clickDelivery();
    void clickedSignal_data();
    void clickedSignal();
    void doubleClickBegunOnNeighbour_data();
    void doubleClickBegunOnNeighbour();
    void broadcast_data();
    void broadcast();
};

void TestPanel::defaults_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("outer");
    QTest::addColumn<int>("inner");
    QTest::addColumn<bool>("parentColor");
    // The first column is decoded by the if chain in defaults(): 0 makes a TPanel, 1 a
    // TColorButton, and any other number a TGroupColorButton.
    QTest::newRow("plain panel") << 0 << int(bvRaised) << int(bvNone) << false;
    QTest::newRow("push button") << 1 << int(bvLowered) << int(bvRaised) << true;
    QTest::newRow("group toggle") << 2 << int(bvLowered) << int(bvRaised) << true;
}

void TestPanel::defaults()
{
    QFETCH(int, kind);
    QFETCH(int, outer);
    QFETCH(int, inner);
    QFETCH(bool, parentColor);
    // Must be declared before the panel's pointer. Locals are destroyed in reverse, so the panel
    // goes first and leaves its parent's child list; the other way round the parent would delete
    // the panel and the unique_ptr would delete it again.
    QWidget parent;
    std::unique_ptr<TPanel> panel;
    if (kind == 0)
        panel = std::make_unique<TPanel>(&parent);
    else if (kind == 1)
        panel = std::make_unique<TColorButton>(&parent);
    else
        panel = std::make_unique<TGroupColorButton>(&parent);

    QCOMPARE(int(panel->BevelOuter()), outer);
    QCOMPARE(int(panel->BevelInner()), inner);
    QCOMPARE(panel->ParentColor(), parentColor);
    QCOMPARE(panel->BevelWidth(), 1);
    // The mouse scripts further down count on this size: (92, 20) is the centre, 184 the last
    // column and 40 the last row. A new default size means new coordinates there.
    QCOMPARE(panel->size(), QSize(185, 41));
    QCOMPARE(panel->sizeHint(), QSize(185, 41));
    QCOMPARE(panel->focusPolicy(), Qt::NoFocus);
    QVERIFY(panel->Caption().isEmpty());
    // The cast gives null for the first two kinds, so these checks run for the group toggle alone.
    if (auto *toggle = qobject_cast<TGroupColorButton *>(panel.get())) {
        QCOMPARE(toggle->GroupIndex(), 0);
        QCOMPARE(toggle->Down(), false);
        QCOMPARE(toggle->AllowAllUp(), false);
    }
}

void TestPanel::keysDoNotClick()
{
    auto host = makeHost();
    auto *toggle = new TGroupColorButton(host.get());
    toggle->move(50, 50);
    int clicks = 0;
    toggle->OnClick = [&](QObject *) { ++clicks; };
    QVERIFY(showHost(host.get()));
    // Even with the focus forced onto it, no key turns into a click.
    toggle->setFocus(Qt::OtherFocusReason);
    for (Qt::Key key : {Qt::Key_Space, Qt::Key_Return, Qt::Key_Enter, Qt::Key_Select})
        QTest::keyClick(toggle, key);
    QCOMPARE(clicks, 0);
    // Looks at the state besides the count, so a key that flips the toggle without calling OnClick
    // is noticed too.
    QCOMPARE(toggle->Down(), false);
}

void TestPanel::bevels_data()
{
    // Ring 0 is the outermost pixel ring, ring 2 the first inside both bevels;
    // each ring is sampled in the middle of its top/left and bottom/right edges.
    QTest::addColumn<int>("outer");
    QTest::addColumn<int>("inner");
    QTest::addColumn<QStringList>("rings"); // "topleft/bottomright" for rings 0, 1, 2

    // A lowered bevel is dark at the top and left and light at the bottom and right; a raised one
    // is the reverse. At the default width of 1 a bevel fills one ring, so two bevels leave ring 2
    // in the face colour.
    QTest::newRow("rest look: lowered outside, raised inside")
        << int(bvLowered) << int(bvRaised) << QStringList{"dark/light", "light/dark", "face/face"};
    QTest::newRow("pressed look: lowered twice")
        << int(bvLowered) << int(bvLowered) << QStringList{"dark/light", "dark/light", "face/face"};
    QTest::newRow("plain panel: raised, no inner bevel")
        << int(bvRaised) << int(bvNone) << QStringList{"light/dark", "face/face", "face/face"};
    QTest::newRow("space outside keeps a ring of background")
        << int(bvSpace) << int(bvRaised) << QStringList{"face/face", "light/dark", "face/face"};
    // bvNone takes up no ring, so the inner bevel moves out to ring 0. bvSpace in the row above
    // does use up ring 0, in the face colour, and keeps the inner bevel on ring 1.
    QTest::newRow("no bevel outside: the inner one is outermost")
        << int(bvNone) << int(bvLowered) << QStringList{"dark/light", "face/face", "face/face"};
}

void TestPanel::bevels()
{
    QFETCH(int, outer);
    QFETCH(int, inner);
    QFETCH(QStringList, rings);
    const QMap<QString, QColor> colours
        = {{"light", QColor(0xff, 0xff, 0xff)}, {"dark", QColor(0x40, 0x40, 0x40)}, {"face", QColor(0xc0, 0xc0, 0xc0)}};
    TPanel panel;
    QPalette palette = panel.palette();
    palette.setColor(QPalette::Light, colours["light"]);
    palette.setColor(QPalette::Dark, colours["dark"]);
    panel.setPalette(palette);
    panel.SetColor(colours["face"]);
    panel.SetBevelOuter(TBevelCut(outer));
    panel.SetBevelInner(TBevelCut(inner));

    // grab() renders the widget into a pixmap without its being shown, so this test needs no host
    // window.
    const QImage image = panel.grab().toImage();
    const int w = image.width();
    const int h = image.height();
    for (int ring = 0; ring < rings.size(); ++ring) {
        const QStringList expected = rings[ring].split(QLatin1Char('/'));
        // For an image of 185 x 41 and ring 1 the points are (92, 1) and (1, 20), compared with
        // the part before the slash, then (92, 39) and (183, 20), compared with the part after it.
        // Edge middles stay clear of the corners, where light and dark meet.
        const QList<QPair<QPoint, QString>> samples = {{{w / 2, ring}, expected[0]},
                                                       {{ring, h / 2}, expected[0]},
                                                       {{w / 2, h - 1 - ring}, expected[1]},
                                                       {{w - 1 - ring, h / 2}, expected[1]}};
        for (const auto &[at, name] : samples) {
            QVERIFY2(image.pixelColor(at) == colours[name],
                     qPrintable(QStringLiteral("ring %1 at (%2,%3): expected %4, got %5")
                                    .arg(ring)
                                    .arg(at.x())
                                    .arg(at.y())
                                    .arg(name, image.pixelColor(at).name())));
        }
    }
}

void TestPanel::captionCentred()
{
    TPanel panel;
    panel.SetColor(Qt::white);
    // Copied after SetColor, so that setting the palette back does not undo anything SetColor may
    // have changed in it.
    QPalette palette = panel.palette();
    palette.setColor(QPalette::WindowText, Qt::black);
    panel.setPalette(palette);
    // The default raised bevel would draw dark lines along the edges; they would count as ink and
    // stretch the box found below to the border.
    panel.SetBevelOuter(bvNone);
    // The word reads the same mirrored, so its ink is about as far from the left edge as from the
    // right when the text is centred.
    panel.SetCaption(QStringLiteral("HOH"));
    const QImage image = panel.grab().toImage();

    // Starts as a null rectangle. Uniting that with the first dark pixel gives the pixel itself,
    // and further ones widen it to the bounding box of the text. If it is still empty after the
    // loops, nothing dark was drawn.
    QRect ink;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (image.pixelColor(x, y).lightness() < 128)
                ink |= QRect(x, y, 1, 1);
        }
    }
    QVERIFY2(!ink.isEmpty(), "the caption is not drawn");
    // Both margins count the free columns: with 185 columns and ink from 70 to 114 the left one is
    // 70 and the right one 185 - 1 - 114 = 70.
    const int left = ink.left();
    const int right = image.width() - 1 - ink.right();
    QVERIFY2(qAbs(left - right) <= 2, qPrintable(QStringLiteral("margins %1 / %2").arg(left).arg(right)));
    // Capitals sit a little high in a centred line box; the margins stay close.
    const int top = ink.top();
    const int bottom = image.height() - 1 - ink.bottom();
    QVERIFY2(qAbs(top - bottom) <= 4, qPrintable(QStringLiteral("margins %1 / %2").arg(top).arg(bottom)));
}

void TestPanel::parentColor_data()
{
    QTest::addColumn<bool>("parentIsPanel");
    QTest::addColumn<bool>("parentColor");
    QTest::newRow("plain parent, ParentColor True: follows") << false << true;
    QTest::newRow("plain parent, ParentColor False: keeps its own") << false << false;
    QTest::newRow("panel parent, ParentColor True: follows") << true << true;
    QTest::newRow("panel parent, ParentColor False: keeps its own") << true << false;
}

void TestPanel::parentColor()
{
    QFETCH(bool, parentIsPanel);
    QFETCH(bool, parentColor);
    const QColor before(0x11, 0x88, 0x44);
    const QColor after(0x33, 0x66, 0xaa);
    std::unique_ptr<QWidget> parent(parentIsPanel ? new TPanel : new QWidget);
    // A panel parent gets its colour through SetColor, a plain widget through the Window role of
    // its palette. The button has to notice either kind of change.
    const auto setParentColour = [&](const QColor &colour) {
        if (parentIsPanel) {
            static_cast<TPanel *>(parent.get())->SetColor(colour);
        } else {
            QPalette palette = parent->palette();
            palette.setColor(QPalette::Window, colour);
            parent->setPalette(palette);
        }
    };
    setParentColour(before);
    auto *button = new TColorButton(parent.get());
    // ParentColor still has its default of true here, so a new button must already show its
    // parent's colour. In the False rows this is also the colour it has to keep once following is
    // switched off.
    QCOMPARE(button->Color(), before);
    button->SetParentColor(parentColor);

    setParentColour(after);
    const QColor expected = parentColor ? after : before;
    QCOMPARE(button->Color(), expected);
    // Inside both bevels, away from the (empty) caption.
    QCOMPARE(button->grab().toImage().pixelColor(5, 20), expected);

    // A colour of its own ends the following.
    button->SetColor(Qt::red);
    QCOMPARE(button->ParentColor(), false);
    // Sets a parent colour that is neither red nor the one in force just before, so a button that
    // still followed would give itself away.
    setParentColour(before);
    QCOMPARE(button->Color(), QColor(Qt::red));
}

void TestPanel::repaintNowInvalidateLater()
{
    auto host = makeHost();
    auto *panel = new TPanel(host.get());
    PaintProbe probe(panel);
    QVERIFY(showHost(host.get()));
    // Lets the paints caused by showing the window happen now; otherwise they could be counted as
    // the work of Repaint or Invalidate.
    QCoreApplication::processEvents();

    probe.m_painted.clear();
    panel->Repaint();
    // No event loop runs between the call and this check, so the paint has to have happened inside
    // Repaint itself, and just once.
    QCOMPARE(probe.m_painted.size(), 1);

    probe.m_painted.clear();
    panel->Invalidate();
    // Invalidate may only schedule a paint, so nothing is recorded yet. The QTRY_VERIFY that
    // follows runs the event loop until the paint arrives or its time runs out.
    QCOMPARE(probe.m_painted.size(), 0);
    QTRY_VERIFY(!probe.m_painted.isEmpty());
}

void TestPanel::clickDelivery_data()
{
    QTest::addColumn<bool>("viaWindow");
    QTest::addColumn<QString>("script");
    QTest::addColumn<QStringList>("expected");

    // Adds two rows per script with the same expected log, so both ways of feeding in the events
    // must lead to the same calls.
    const auto row = [](const char *name, const QString &script, const QStringList &expected) {
        QTest::addRow("%s, widget events", name) << false << script << expected;
        QTest::addRow("%s, window events", name) << true << script << expected;
    };
    // The state in a press includes the button that has just gone down, while the state in a
    // release no longer includes the one let go. Hence {ssLeft} here and {} in the matching
    // OnMouseUp.
    const QString press = QStringLiteral("OnMouseDown L 92,20 {ssLeft}");
    // The panel is 185 x 41: columns 0..184, rows 0..40.
    row("left click", "L+@92,20 L-@92,20", {press, "OnClick", "OnMouseUp L 92,20 {}"});
    row("released on the last column", "L+@92,20 L-@184,20", {press, "OnClick", "OnMouseUp L 184,20 {}"});
    row("released on the last row", "L+@92,20 L-@92,40", {press, "OnClick", "OnMouseUp L 92,40 {}"});
    // Column 185 is the first one outside. The release is still delivered to the panel that was
    // pressed, with coordinates beyond its edge, but OnClick is left out.
    row("released one pixel right of it", "L+@92,20 ~@185,20 L-@185,20", {press, "OnMouseUp L 185,20 {}"});
    row("released one pixel below it", "L+@92,20 L-@92,41", {press, "OnMouseUp L 92,41 {}"});
    row("released above it", "L+@92,20 L-@92,-1", {press, "OnMouseUp L 92,-1 {}"});
    // What counts is where the button is released, not the path there: leaving the panel in
    // between does not cancel the click.
    row("moved off and back while held", "L+@92,20 ~@300,20 ~@10,10 L-@10,10",
        {press, "OnClick", "OnMouseUp L 10,10 {}"});
    row("right click", "R+@92,20 R-@92,20", {"OnMouseDown R 92,20 {ssRight}", "OnMouseUp R 92,20 {}"});
    row("middle click", "M+@92,20 M-@92,20", {"OnMouseDown M 92,20 {ssMiddle}", "OnMouseUp M 92,20 {}"});
    // The second press reports OnDblClick ahead of its OnMouseDown, which carries ssDouble, and
    // its release brings no further OnClick. A double click thus makes one click, not two.
    row("double click", "L2@92,20",
        {press, "OnClick", "OnMouseUp L 92,20 {}", "OnDblClick", "OnMouseDown L 92,20 {ssLeft+ssDouble}",
         "OnMouseUp L 92,20 {}"});
    // The left button stays held throughout, so ssLeft appears in both right-button calls. The
    // right release neither clicks nor uses up the pending left click, which still comes at the
    // end.
    row("right press and release during a left click", "L+@92,20 R+@92,20 R-@92,20 L-@92,20",
        {press, "OnMouseDown R 92,20 {ssLeft+ssRight}", "OnMouseUp R 92,20 {ssLeft}", "OnClick",
         "OnMouseUp L 92,20 {}"});
}

void TestPanel::clickDelivery()
{
    QFETCH(bool, viaWindow);
    QFETCH(QString, script);
    QFETCH(QStringList, expected);
    auto host = makeHost();
    auto *panel = new TPanel(host.get());
    panel->move(50, 50);
    QStringList log;
    panel->OnMouseDown = [&](QObject *sender, TMouseButton b, TShiftState s, int x, int y) {
        // A failing QCOMPARE returns from this lambda only, not from the test. The failure is
        // recorded all the same, and the log then lacks the entry.
        QCOMPARE(sender, panel);
        log << QStringLiteral("OnMouseDown %1 %2,%3 %4").arg(buttonName(b)).arg(x).arg(y).arg(shiftNames(s));
    };
    panel->OnMouseUp = [&](QObject *, TMouseButton b, TShiftState s, int x, int y) {
        log << QStringLiteral("OnMouseUp %1 %2,%3 %4").arg(buttonName(b)).arg(x).arg(y).arg(shiftNames(s));
    };
    panel->OnClick = [&](QObject *sender) {
        QCOMPARE(sender, panel);
        log << QStringLiteral("OnClick");
    };
    panel->OnDblClick = [&](QObject *) { log << QStringLiteral("OnDblClick"); };
    QVERIFY(showHost(host.get()));

    playMouse(panel, viaWindow, script);
    QCOMPARE(log, expected);
}

void TestPanel::clickedSignal_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("script");
    QTest::addColumn<int>("clicks");

    const char *const kinds[] = {"panel", "push button", "group toggle"};
    // The number picks the name here and the class in clickedSignal(), so the two must agree on
    // the order. Running the same scripts over all three classes shows that the buttons neither
    // lose the signal nor send it twice.
    for (int kind = 0; kind < 3; ++kind) {
        const auto row = [&](const char *name, const char *script, int clicks) {
            QTest::addRow("%s, %s", kinds[kind], name) << kind << QString::fromLatin1(script) << clicks;
        };
        row("left click", "L+@92,20 L-@92,20", 1);
        row("released on the last column", "L+@92,20 L-@184,20", 1);
        row("released one pixel right of it", "L+@92,20 ~@185,20 L-@185,20", 0);
        row("released above it", "L+@92,20 L-@92,-1", 0);
        row("moved off and back while held", "L+@92,20 ~@300,20 ~@10,10 L-@10,10", 1);
        row("pressed, not released", "L+@92,20", 0);
        row("right click", "R+@92,20 R-@92,20", 0);
        row("middle click", "M+@92,20 M-@92,20", 0);
        row("double click", "L2@92,20", 1);
        row("right click during a left click", "L+@92,20 R+@92,20 R-@92,20 L-@92,20", 1);
    }
}

void TestPanel::clickedSignal()
{
    QFETCH(int, kind);
    QFETCH(QString, script);
    QFETCH(int, clicks);
    auto host = makeHost();
    TPanel *panel = kind == 0 ? new TPanel(host.get())
        : kind == 1           ? new TColorButton(host.get())
                              : static_cast<TPanel *>(new TGroupColorButton(host.get()));
    panel->move(50, 50);
    QSignalSpy spy(panel, &TPanel::clicked);
    QVERIFY(spy.isValid());
    // The signal follows OnClick, never replaces it.
    int handled = 0;
    panel->OnClick = [&](QObject *) {
        // Pins the order. In the first OnClick both numbers are 0; had the signal gone out
        // beforehand, the spy would already hold 1 while handled was still 0.
        QCOMPARE(spy.count(), handled);
        ++handled;
    };
    QVERIFY(showHost(host.get()));

    playMouse(panel, true, script);
    QCOMPARE(spy.count(), clicks);
    QCOMPARE(handled, clicks);
}

void TestPanel::doubleClickBegunOnNeighbour_data()
{
    QTest::addColumn<bool>("viaWindow");
    QTest::addColumn<bool>("rightClickedBefore");
    QTest::newRow("widget events") << false << false;
    QTest::newRow("window events") << true << false;
    // Its own earlier click is long past; the double click's first press was the neighbour's.
    QTest::newRow("widget events, the right panel clicked earlier") << false << true;
    QTest::newRow("window events, the right panel clicked earlier") << true << true;
}

void TestPanel::doubleClickBegunOnNeighbour()
{
    // Two panels side by side; a quick second press one pixel across the
    // border arrives at the right one as a double click, but its first press
    // went to the left one, so for the right one it is a plain click.
    QFETCH(bool, viaWindow);
    QFETCH(bool, rightClickedBefore);
    auto host = makeHost();
    auto *left = new TPanel(host.get());
    left->move(10, 50);
    auto *right = new TPanel(host.get());
    // The left panel covers host columns 10 to 194, so this one starts right beside it. Column 184
    // of the left panel is host column 194, and one pixel further is column 0 of the right one.
    right->move(195, 50);
    QStringList log;
    for (TPanel *panel : {left, right}) {
        const QString name = panel == left ? "left" : "right";
        // The name is captured by value because the local ends with its loop pass while the
        // handler lives on; the log is shared by reference.
        panel->OnClick = [&log, name](QObject *) { log << name + " OnClick"; };
        panel->OnDblClick = [&log, name](QObject *) { log << name + " OnDblClick"; };
    }
    QVERIFY(showHost(host.get()));
    if (rightClickedBefore) {
        QTest::mouseClick(right, Qt::LeftButton, {}, QPoint(92, 20));
        // Far beyond any double-click time of the clicks that follow.
        QTest::lastMouseTimestamp += 10 * QTest::mouseDoubleClickInterval;
        // Confirms that the earlier click arrived, then empties the log, so both kinds of row end
        // with the same expected list.
        QCOMPARE(log, QStringList({"right OnClick"}));
        log.clear();
    }

    // Through the window the second press goes in as an ordinary press, and Qt makes it a double
    // click because it is close in time and place. The widget branch sends the double-click event
    // directly and adds the release itself.
    if (viaWindow) {
        QWindow *window = host->windowHandle();
        const QPoint first = left->mapTo(host.get(), QPoint(184, 20));
        QTest::mouseClick(window, Qt::LeftButton, {}, first);
        // Same timestamp as the last release: within any double-click time.
        QTest::lastMouseTimestamp -= QTest::mouseDoubleClickInterval;
        QTest::mousePress(window, Qt::LeftButton, {}, first + QPoint(1, 0));
        QTest::lastMouseTimestamp -= 1;
        QTest::mouseRelease(window, Qt::LeftButton, {}, first + QPoint(1, 0));
    } else {
        QTest::mouseClick(left, Qt::LeftButton, {}, QPoint(184, 20));
        QTest::mouseDClick(right, Qt::LeftButton, {}, QPoint(0, 20));
        QTest::mouseRelease(right, Qt::LeftButton, {}, QPoint(0, 20));
    }
    QCOMPARE(log, (QStringList{"left OnClick", "right OnClick"}));
}

void TestPanel::broadcast_data()
{
    // Children in creation order: a, b (native window), label, c, d.
    QTest::addColumn<QString>("action");
    QTest::addColumn<QStringList>("expected");
    QTest::newRow("every panel, those without a native window first") << QString() << QStringList{"a", "c", "d", "b"};
    // Panels without a native window come first, so the order would be a, c, d, b. Stopping at c
    // must therefore cut off the later panel of the same group as well as b.
    QTest::newRow("a non-zero Result stops the pass") << "c sets Result" << QStringList{"a", "c"};
    QTest::newRow("a child added during the pass is not reached")
        << "a adds a child" << QStringList{"a", "c", "d", "b"};
    QTest::newRow("a child deleted during the pass is skipped") << "a deletes c" << QStringList{"a", "d", "b"};
}

void TestPanel::broadcast()
{
    QFETCH(QString, action);
    QFETCH(QStringList, expected);
    // Without this Qt would make b's siblings native along with it.
    QCoreApplication::setAttribute(Qt::AA_DontCreateNativeWidgetSiblings, true);
    // The attribute belongs to the whole application, and QVERIFY and QCOMPARE return early on
    // failure. The guard switches it off on those paths too, so that other tests do not run with
    // it.
    const auto restore
        = qScopeGuard([] { QCoreApplication::setAttribute(Qt::AA_DontCreateNativeWidgetSiblings, false); });
    auto host = makeHost();
    QStringList received;
    auto *a = new RecordingPanel("a", host.get(), &received);
    auto *b = new RecordingPanel("b", host.get(), &received);
    b->setAttribute(Qt::WA_NativeWindow);
    // A child that is no TPanel, placed among the panels: the pass has to step over it and go on
    // to c and d.
    new QLabel(QStringLiteral("kein Panel"), host.get());
    auto *c = new RecordingPanel("c", host.get(), &received);
    new RecordingPanel("d", host.get(), &received);
    QVERIFY(showHost(host.get()));
    // The two checks make sure the setup is as intended: if b had no native window or c had one,
    // the expected order would prove nothing. internalWinId() only reads the id, while winId()
    // would create a window.
    QVERIFY(b->internalWinId() != 0);
    QVERIFY(c->internalWinId() == 0);

    // An empty action matches none of these, and the callbacks stay unset. Deleting c from a's
    // callback is the hard case, since c would be the very next panel served.
    if (action == QLatin1String("c sets Result"))
        c->m_onReceive = [](TMessage &m) { m.Result = 1; };
    else if (action == QLatin1String("a adds a child"))
        a->m_onReceive = [&](TMessage &) { new RecordingPanel("new", host.get(), &received); };
    else if (action == QLatin1String("a deletes c"))
        a->m_onReceive = [&](TMessage &) { delete c; };

    TMessage message;
    message.Msg = ButtonPressedMessage;
    Broadcast(host.get(), message);
    QCOMPARE(received, expected);
}

QTEST_MAIN(TestPanel)
#include "tst_panel.moc"
