// The group toggle button: its looks and Down state through clicks, the
// setters, and the exclusive groups it forms with its siblings.

#include "controls/colorbutton.h"
#include "controls/groupcolorbutton.h"
#include "mousescript.h"

#include <QTest>

using namespace xa;
using namespace xa::test;

namespace {

// Counts the button-pressed notifications that reach a parent's children.
class NotificationCounter : public TPanel
{
public:
    using TPanel::TPanel;
    // Holds the WParam of each notification in order of arrival. The element type is unsigned, so
    // a group index of -1 shows up here as 0xFFFFFFFF.
    QList<quint32> m_groupIndexes;

    // Records and passes nothing on to TPanel::Dispatch, and leaves Result alone so that a
    // broadcast goes on to the next child.
    void Dispatch(TMessage &message) override
    {
        if (message.Msg == ButtonPressedMessage)
            m_groupIndexes << message.WParam;
    }
};

QString upOrDown(const TGroupColorButton *button)
{
    return button->Down() ? QStringLiteral("down") : QStringLiteral("up");
}

// A toggle at (50, 50) on parent; free: AllowAllUp assigned (group 0, so it
// becomes True), as the main window sets up its one toggle.
TGroupColorButton *makeToggle(QWidget *parent, bool free, int groupIndex = 0)
{
    auto *button = new TGroupColorButton(parent);
    button->move(50, 50);
    // With free false the setter is not called at all: calling it with false at group 0 would
    // still turn AllowAllUp on. It has to come before SetGroupIndex, while the button is still in
    // group 0; a free toggle then takes its AllowAllUp along into the new group.
    if (free)
        button->SetAllowAllUp(true);
    button->SetGroupIndex(groupIndex);
    return button;
}

void click(QWidget *button)
{
    // No position is given, so QTest clicks the centre of the widget. The events go straight to
    // it, without passing through the window.
    QTest::mouseClick(button, Qt::LeftButton);
}

} // namespace

// QTest runs each private slot as a test of its own; a slot ending in _data fills the table for
// the slot of the same name, which then runs once per row.
class TestGroupColorButton : public QObject
{
    Q_OBJECT

private slots:
    void clicks_data();
    void clicks();
    void downToggleLooksLikeHeldPushButton();
    void allowAllUpNeverAssigned();
    void setDown_data();
    void setDown();
    void setDownWithoutParent();
    void exclusiveGroupOnOneParent();
    void sameGroupOnTwoParents();
    void negativeGroupIndexFormsNoGroup();
    void allowAllUpSharedThroughGroup();
    void groupIndexChange();
    void onlyGroupTogglesAreSenders_data();
    void onlyGroupTogglesAreSenders();
};

void TestGroupColorButton::clicks_data()
{
    QTest::addColumn<bool>("viaWindow");
    QTest::addColumn<bool>("free");
    QTest::addColumn<bool>("startDown");
    QTest::addColumn<QString>("script");
    QTest::addColumn<QStringList>("expected");

    // Adds every script twice with the same expectation, so widget events and window events must
    // give identical logs. The values are streamed in the order of the columns above.
    const auto row
        = [](const char *name, bool free, bool startDown, const QString &script, const QStringList &expected) {
              QTest::addRow("%s, widget events", name) << false << free << startDown << script << expected;
              QTest::addRow("%s, window events", name) << true << free << startDown << script << expected;
          };
    // Each line: event or "=" (look after a step), inner bevel, Down.
    row("free toggle: two clicks, down and up again", true, false, "L+@92,20 L-@92,20 L+@92,20 L-@92,20",
        {"OnMouseDown(L) raised up", "= lowered up", "OnClick lowered down", "OnMouseUp(L) lowered down",
         "= lowered down", "OnMouseDown(L) lowered down", "= lowered down", "OnClick lowered up",
         "OnMouseUp(L) lowered up", "= raised up"});
    // The toggle starts down through SetDown. The click changes neither Down nor the bevel, yet
    // OnClick still runs.
    row("without AllowAllUp a click leaves it down", false, true, "L+@92,20 L-@92,20",
        {"OnMouseDown(L) lowered down", "= lowered down", "OnClick lowered down", "OnMouseUp(L) lowered down",
         "= lowered down"});
    // The button covers 185 x 41 pixels, so (184,40) is its last pixel and the release there still
    // counts as a click; (185,20) and (92,41) in the next rows are just outside.
    row("click released on the last pixel", true, false, "L+@92,20 L-@184,40",
        {"OnMouseDown(L) raised up", "= lowered up", "OnClick lowered down", "OnMouseUp(L) lowered down",
         "= lowered down"});
    // Without OnClick, Down stays as it was. The bevel is still lowered while OnMouseUp runs and
    // rises only afterwards, whereas the push button is already raised at that point.
    row("up, released outside", true, false, "L+@92,20 ~@185,20 L-@185,20",
        {"OnMouseDown(L) raised up", "= lowered up", "= lowered up", "OnMouseUp(L) lowered up", "= raised up"});
    // There is no move step here: the release alone, one pixel below the button, decides that this
    // is no click. The look goes back to what Down asks for, which is lowered.
    row("down, released outside", true, true, "L+@92,20 L-@92,41",
        {"OnMouseDown(L) lowered down", "= lowered down", "OnMouseUp(L) lowered down", "= lowered down"});
    // Any button sinks the bevel, but only the left one gives OnClick and changes Down.
    row("right click on an up toggle", true, false, "R+@92,20 R-@92,20",
        {"OnMouseDown(R) raised up", "= lowered up", "OnMouseUp(R) lowered up", "= raised up"});
    row("right click on a down toggle", true, true, "R+@92,20 R-@92,20",
        {"OnMouseDown(R) lowered down", "= lowered down", "OnMouseUp(R) lowered down", "= lowered down"});
    // The whole double click is one script step, hence a single "=" at the end. The second release
    // brings no OnClick; if it did, the toggle would end up again.
    row("double click toggles once", true, false, "L2@92,20",
        {"OnMouseDown(L) raised up", "OnClick lowered down", "OnMouseUp(L) lowered down", "OnDblClick lowered down",
         "OnMouseDown(L,double) lowered down", "OnMouseUp(L) lowered down", "= lowered down"});
}

void TestGroupColorButton::clicks()
{
    QFETCH(bool, viaWindow);
    QFETCH(bool, free);
    QFETCH(bool, startDown);
    QFETCH(QString, script);
    QFETCH(QStringList, expected);
    auto host = makeHost();
    auto *toggle = makeToggle(host.get(), free);
    // Set before the log is attached, so the log starts with the first mouse step.
    toggle->SetDown(startDown);
    // A sibling on the same parent, where it would receive a notification from the toggle. It
    // stands to the right, clear of the toggle, which ends at x = 234.
    auto *counter = new NotificationCounter(host.get());
    counter->move(250, 50);
    LookLog log;
    log.attach(toggle, [toggle] { return upOrDown(toggle); });
    QVERIFY(showHost(host.get()));

    playMouse(toggle, viaWindow, script, [&] { log.addLook(); });
    QCOMPARE(log.m_lines, expected);
    // Group 0 is no group: nobody hears of it.
    QCOMPARE(counter->m_groupIndexes, QList<quint32>{});
}

void TestGroupColorButton::downToggleLooksLikeHeldPushButton()
{
    auto host = makeHost();
    auto *toggle = makeToggle(host.get(), true);
    toggle->SetCaption(QStringLiteral("Strukturklammern"));
    auto *push = new TColorButton(host.get());
    push->move(50, 120);
    push->SetCaption(QStringLiteral("Strukturklammern"));
    QVERIFY(showHost(host.get()));

    const QImage rest = push->grab().toImage();
    QCOMPARE(toggle->grab().toImage(), rest);
    click(toggle);
    // The push button has to be grabbed between press and release, since it looks pressed only
    // while held; the toggle keeps that look after its click.
    QTest::mousePress(push, Qt::LeftButton);
    const QImage held = push->grab().toImage();
    QTest::mouseRelease(push, Qt::LeftButton);
    // Without this check the last comparison would also pass if neither button changed its look.
    QVERIFY(held != rest);
    QCOMPARE(toggle->grab().toImage(), held);
}

void TestGroupColorButton::allowAllUpNeverAssigned()
{
    auto host = makeHost();
    // Built directly rather than through makeToggle, so that no setter has run before the first
    // check.
    auto *toggle = new TGroupColorButton(host.get());
    int clicks = 0;
    toggle->OnClick = [&](QObject *) { ++clicks; };
    QVERIFY(showHost(host.get()));
    QCOMPARE(toggle->AllowAllUp(), false);

    click(toggle);
    QVERIFY(toggle->Down());
    click(toggle);
    QVERIFY(toggle->Down());
    QCOMPARE(clicks, 2);
    // Refused while AllowAllUp is False: the setter is held to the same rule as a click.
    toggle->SetDown(false);
    QVERIFY(toggle->Down());
    // Same index: not an assignment that counts.
    toggle->SetGroupIndex(0);
    QCOMPARE(toggle->AllowAllUp(), false);

    // Any assignment at group 0, even of False, frees it.
    toggle->SetAllowAllUp(false);
    QCOMPARE(toggle->AllowAllUp(), true);
    click(toggle);
    QCOMPARE(toggle->Down(), false);
    QCOMPARE(toggle->BevelInner(), bvRaised);
}

void TestGroupColorButton::setDown_data()
{
    QTest::addColumn<bool>("free");
    QTest::addColumn<bool>("startDown");
    QTest::addColumn<bool>("value");
    QTest::addColumn<bool>("expectDown");
    QTest::newRow("up, set True") << false << false << true << true;
    QTest::newRow("down, set False with AllowAllUp") << true << true << false << false;
    QTest::newRow("down, set False without AllowAllUp: refused") << false << true << false << true;
    // The toggle is free here, so it stays up because the value is the same, not because the
    // change was refused.
    QTest::newRow("up, set False: unchanged") << true << false << false << false;
    QTest::newRow("down, set True: unchanged") << false << true << true << true;
}

void TestGroupColorButton::setDown()
{
    QFETCH(bool, free);
    QFETCH(bool, startDown);
    QFETCH(bool, value);
    QFETCH(bool, expectDown);
    auto host = makeHost();
    auto *toggle = makeToggle(host.get(), free);
    toggle->SetDown(startDown);
    int clicks = 0;
    toggle->OnClick = [&](QObject *) { ++clicks; };
    PaintProbe probe(toggle);
    QVERIFY(showHost(host.get()));
    // Lets the first paints after showing through, so that after the clear the probe holds only
    // what SetDown causes.
    QCoreApplication::processEvents();
    probe.m_painted.clear();

    toggle->SetDown(value);
    QCOMPARE(toggle->Down(), expectDown);
    QCOMPARE(toggle->BevelInner(), expectDown ? bvLowered : bvRaised);
    QCOMPARE(clicks, 0);
    // Painted at the next cycle, not at once.
    QCOMPARE(probe.m_painted, QStringList{});
    // Only a real change must lead to a paint. QTRY_COMPARE runs the event loop while it waits,
    // and value(0) gives an empty string as long as the list is empty.
    if (expectDown != startDown)
        QTRY_COMPARE(probe.m_painted.value(0), expectDown ? QString("lowered") : QString("raised"));
}

// A nonzero group index makes SetDown act as for a group member, although there is no parent whose
// children could be told. The state and the bevel must change all the same.
void TestGroupColorButton::setDownWithoutParent()
{
    TGroupColorButton toggle;
    toggle.SetGroupIndex(1);
    toggle.SetDown(true);
    QVERIFY(toggle.Down());
    QCOMPARE(toggle.BevelInner(), bvLowered);
}

void TestGroupColorButton::exclusiveGroupOnOneParent()
{
    auto host = makeHost();
    auto *first = makeToggle(host.get(), false, 1);
    auto *second = makeToggle(host.get(), false, 1);
    second->move(250, 50);
    auto *third = makeToggle(host.get(), false, 1);
    third->move(50, 120);
    auto *otherGroup = makeToggle(host.get(), false, 2);
    otherGroup->move(250, 120);
    // Down in group 2 from the start; it must survive everything that happens in group 1.
    otherGroup->SetDown(true);
    QStringList seenBySecond;
    second->OnClick = [&](QObject *) { seenBySecond << upOrDown(second) + "/" + upOrDown(first); };
    PaintProbe firstPaints(first);
    QVERIFY(showHost(host.get()));

    click(first);
    QVERIFY(first->Down());
    // Delivers the paint that shows the first toggle going down. Left pending, it could be taken
    // for the release checked below.
    QCoreApplication::processEvents();
    firstPaints.m_painted.clear();

    click(second);
    // OnClick already sees the first one released.
    QCOMPARE(seenBySecond, QStringList{"down/up"});
    QCOMPARE(first->Down(), false);
    QCOMPARE(first->BevelInner(), bvRaised);
    QTRY_COMPARE(firstPaints.m_painted.value(0), QString("raised"));

    // Down again without AllowAllUp: nothing changes, OnClick still runs.
    click(second);
    QCOMPARE(seenBySecond, (QStringList{"down/up", "down/up"}));
    QVERIFY(second->Down());

    // The setter releases the other members just as a click does, only without OnClick.
    third->SetDown(true);
    QCOMPARE(second->Down(), false);
    QCOMPARE(second->BevelInner(), bvRaised);
    QVERIFY(third->Down());
    QVERIFY(otherGroup->Down());
}

void TestGroupColorButton::sameGroupOnTwoParents()
{
    auto host = makeHost();
    auto *left = new QWidget(host.get());
    left->setGeometry(0, 0, 200, 200);
    auto *right = new QWidget(host.get());
    right->setGeometry(200, 0, 200, 200);
    auto *a = makeToggle(left, false, 1);
    auto *b = makeToggle(right, false, 1);
    // Positions are relative to each parent: 5 + 185 = 190 fits into the 200 pixels of either
    // half.
    a->move(5, 50);
    b->move(5, 50);
    QVERIFY(showHost(host.get()));

    click(a);
    // Both toggles have index 1, but a group ends at its parent, so neither this value nor the
    // click on b may reach a.
    b->SetAllowAllUp(true);
    click(b);
    QVERIFY(a->Down());
    QVERIFY(b->Down());
    QCOMPARE(a->AllowAllUp(), false);
}

void TestGroupColorButton::negativeGroupIndexFormsNoGroup()
{
    auto host = makeHost();
    auto *a = makeToggle(host.get(), false, -1);
    auto *b = makeToggle(host.get(), false, -1);
    b->move(250, 50);
    auto *counter = new NotificationCounter(host.get());
    counter->move(50, 120);
    QVERIFY(showHost(host.get()));

    a->SetAllowAllUp(true);
    click(a);
    click(b);
    QVERIFY(a->Down());
    QVERIFY(b->Down());
    QCOMPARE(b->AllowAllUp(), false);
    // They do notify; -1 travels as 0xFFFFFFFF, which matches no index.
    QVERIFY(!counter->m_groupIndexes.isEmpty());
    QCOMPARE(counter->m_groupIndexes.last(), 0xFFFFFFFFu);
}

void TestGroupColorButton::allowAllUpSharedThroughGroup()
{
    auto host = makeHost();
    QList<TGroupColorButton *> group;
    for (int i = 0; i < 3; ++i)
        group << makeToggle(host.get(), false, 2);
    auto *otherGroup = makeToggle(host.get(), false, 3);
    auto *elsewhere = makeToggle(new QWidget(host.get()), false, 2);
    // Created after the toggles, so it hears nothing of their setup.
    auto *counter = new NotificationCounter(host.get());

    group[0]->SetAllowAllUp(true);
    for (auto *member : group)
        QCOMPARE(member->AllowAllUp(), true);
    QCOMPARE(otherGroup->AllowAllUp(), false);
    QCOMPARE(elsewhere->AllowAllUp(), false);
    // Exactly one entry: the members that take over the value do not send notifications of their
    // own.
    QCOMPARE(counter->m_groupIndexes, QList<quint32>{2});

    // The value it has already: no notification.
    group[1]->SetAllowAllUp(true);
    QCOMPARE(counter->m_groupIndexes, QList<quint32>{2});

    // In a nonzero group an assigned False stays False, and any member can set it for the rest.
    group[2]->SetAllowAllUp(false);
    for (auto *member : group)
        QCOMPARE(member->AllowAllUp(), false);
}

void TestGroupColorButton::groupIndexChange()
{
    auto host = makeHost();
    auto *downInThree = makeToggle(host.get(), false, 3);
    downInThree->SetDown(true);
    auto *upInThree = makeToggle(host.get(), false, 3);
    auto *mover = makeToggle(host.get(), false, 5);
    mover->SetAllowAllUp(true);
    mover->SetDown(true);
    // Still down: the mover was in group 5 until now, so its changes did not reach group 3.
    QVERIFY(downInThree->Down());

    // Joining while down acts like a press in the new group. The member that was down is released
    // although its own AllowAllUp was False, and both members take over the True that the mover
    // brings along.
    mover->SetGroupIndex(3);
    QCOMPARE(downInThree->Down(), false);
    QCOMPARE(downInThree->BevelInner(), bvRaised);
    QVERIFY(mover->Down());
    QCOMPARE(downInThree->AllowAllUp(), true);
    QCOMPARE(upInThree->AllowAllUp(), true);

    // Leaving for group 0 frees the button, whatever it had.
    auto *leaver = makeToggle(host.get(), false, 4);
    QCOMPARE(leaver->AllowAllUp(), false);
    leaver->SetGroupIndex(0);
    QCOMPARE(leaver->AllowAllUp(), true);
}

void TestGroupColorButton::onlyGroupTogglesAreSenders_data()
{
    QTest::addColumn<QString>("sender");
    QTest::addColumn<bool>("released");
    QTest::newRow("a down sibling toggle") << "toggle" << true;
    QTest::newRow("a plain panel") << "panel" << false;
    QTest::newRow("a push button") << "push" << false;
    QTest::newRow("a down toggle on another parent") << "foreign" << false;
    QTest::newRow("an address that is no object") << "nothing" << false;
}

// Sends a notification by hand for group 1 with different senders in LParam. Only a down toggle on
// the same parent may release the receiver and pass on its AllowAllUp.
void TestGroupColorButton::onlyGroupTogglesAreSenders()
{
    QFETCH(QString, sender);
    QFETCH(bool, released);
    auto host = makeHost();
    auto *receiver = makeToggle(host.get(), false, 1);
    receiver->SetDown(true);
    auto *counter = new NotificationCounter(host.get());

    QObject *from = nullptr;
    int dummy = 0;
    // Used as it is by the "nothing" row: the address of a local int, which belongs to no object.
    std::intptr_t address = reinterpret_cast<std::intptr_t>(&dummy);
    if (sender == QLatin1String("toggle") || sender == QLatin1String("foreign")) {
        // The sender is in group 2, so setting it up does not release the receiver; the message
        // names group 1 by itself. It is free so that a takeover of AllowAllUp can be seen. The
        // foreign parent has no owner and is deleted at the end.
        auto *toggle = makeToggle(sender == QLatin1String("toggle") ? host.get() : new QWidget, true, 2);
        toggle->SetDown(true);
        from = toggle;
    } else if (sender == QLatin1String("panel")) {
        from = new TPanel(host.get());
    } else if (sender == QLatin1String("push")) {
        from = new TColorButton(host.get());
    }
    if (from)
        address = reinterpret_cast<std::intptr_t>(from);
    // Drops whatever the setup of the sender has already sent, so that only the broadcast below is
    // counted.
    counter->m_groupIndexes.clear();

    TMessage message;
    message.Msg = ButtonPressedMessage;
    message.WParam = 1;
    message.LParam = address;
    Broadcast(host.get(), message);
    QCOMPARE(receiver->Down(), !released);
    QCOMPARE(receiver->AllowAllUp(), released);
    // Nobody writes Result, so the pass reaches every child.
    QCOMPARE(message.Result, 0);
    QCOMPARE(counter->m_groupIndexes, QList<quint32>{1});
    // Deleting the parent takes the toggle with it; host does not own either of them.
    if (sender == QLatin1String("foreign"))
        delete from->parent();
}

QTEST_MAIN(TestGroupColorButton)
#include "tst_groupcolorbutton.moc"
