// Tests of the progress operations and the order of their reports.

#include "engine/errors.h"
#include "engine/progress.h"
#include "engine/tagimport.h"
#include "fakeprogress.h"
#include "listinglines.h"

#include <QTest>

#include <limits>

using namespace xa;
using namespace testsupport;

namespace {

// The tag lines of bytes, with the import's progress reports in reports.
QStringList importBytes(const QByteArray &bytes, QList<int> *reports)
{
    Listing listing;
    try {
        if (!importTagLinesFromBytes(bytes, listing, [reports](int percent) { reports->append(percent); }))
            return {QStringLiteral("<no>")};
    } catch (const LoadError &error) {
        return {QStringLiteral("<load error>"), error.message()};
    }
    return contents(listing);
}

} // namespace

class TestProgress : public QObject
{
    Q_OBJECT

private slots:
    void reportsProgressPerTagLine();
    void wholePercentNeverOverflows_data();
    void wholePercentNeverOverflows();
    void progressShowsOnlyRises();
    void progressRemembersInTheRunsOrder();
};

// ---------------------------------------------------------------------------
// What the import reports

void TestProgress::reportsProgressPerTagLine()
{
    // Tag lines of 40, 49, 81 and 4 characters, 174 in all, opening at 1, 41,
    // 90 and 171. Umlauts and a character beyond U+FFFF make UTF-8 bytes and
    // UTF-16 units differ: the shares count units.
    const QString first = QStringLiteral("<r>") + QString(37, u'x');
    const QString event = QStringLiteral("<event name=\"e\"/>") + QString(16, u'ü') + QString(16, u'y');
    const QString third = QStringLiteral("<s/>") + QStringLiteral("🚂").repeated(10) + QString(57, u'z');
    QList<int> reports;
    QCOMPARE(importBytes((first + event + third + QStringLiteral("</r>")).toUtf8(), &reports),
             QStringList({first, event, "</event> added", third, "</r>"}));
    // The last line, the remainder, is reported without progress.
    QCOMPARE(reports, QList<int>({1 * 100 / 174, 41 * 100 / 174, 90 * 100 / 174}));

    reports.clear();
    QCOMPARE(importBytes("<only/>", &reports), QStringList({"<only/>"}));
    QVERIFY(reports.isEmpty());
}

void TestProgress::wholePercentNeverOverflows_data()
{
    QTest::addColumn<qint64>("part");
    QTest::addColumn<qint64>("whole");
    QTest::addColumn<int>("percent");
    constexpr qint64 big = std::numeric_limits<qint64>::max();
    QTest::newRow("small") << qint64(90) << qint64(200) << 45;
    QTest::newRow("truncates") << qint64(2) << qint64(3) << 66;
    QTest::newRow("all") << qint64(7) << qint64(7) << 100;
    QTest::newRow("largest length, all") << big << big << 100;
    QTest::newRow("largest length, half") << big / 2 << big << 49;
    QTest::newRow("largest length, just below all") << big - 1 << big << 99;
    QTest::newRow("largest length, a hundredth") << big / 100 + 1 << big << 1;
    QTest::newRow("part just above the fast path") << big / 100 + 1 << big / 100 + 2 << 99;
}

void TestProgress::wholePercentNeverOverflows()
{
    QFETCH(qint64, part);
    QFETCH(qint64, whole);
    QFETCH(int, percent);
    QCOMPARE(wholePercent(part, whole), percent);
}

// ---------------------------------------------------------------------------
// What the display shows

void TestProgress::progressShowsOnlyRises()
{
    Journal journal;
    FakeDisplay display(journal);
    display.ShowProgress(0, ProgressOrder::RememberAfterEvents);
    display.ShowProgress(5, ProgressOrder::RememberAfterEvents);
    display.ShowProgress(3, ProgressOrder::RememberAfterEvents);
    display.ShowProgress(5, ProgressOrder::RememberBeforeEvents);
    display.FinishProgress();
    display.ShowProgress(5, ProgressOrder::RememberBeforeEvents);
    display.ShowProgress(6, ProgressOrder::RememberBeforeEvents);
    QCOMPARE(journal.entries, QStringList({"5 %", "Fertig", "6 %"}));
}

void TestProgress::progressRemembersInTheRunsOrder()
{
    // A whole run nested in the event processing of another, reaching 99.
    auto nestedRun = [](FakeDisplay &display) {
        return [&display] {
            display.ResetProgress();
            display.ShowProgress(99, ProgressOrder::RememberAfterEvents);
            display.FinishProgress();
        };
    };
    Journal journal;
    FakeDisplay display(journal);

    // The conversion remembers 30 first; the nested run's 99 then stays.
    display.duringEvents = nestedRun(display);
    display.ShowProgress(30, ProgressOrder::RememberBeforeEvents);
    QCOMPARE(display.lastShown(), 99);
    display.ShowProgress(31, ProgressOrder::RememberBeforeEvents);

    // The import remembers its 30 after the events, over the nested 99.
    display.ResetProgress();
    display.duringEvents = nestedRun(display);
    display.ShowProgress(30, ProgressOrder::RememberAfterEvents);
    QCOMPARE(display.lastShown(), 30);
    display.ShowProgress(31, ProgressOrder::RememberAfterEvents);

    QCOMPARE(journal.entries,
             QStringList({"30 %", "reset", "99 %", "Fertig", "reset", "30 %", "reset", "99 %", "Fertig", "31 %"}));
}

QTEST_GUILESS_MAIN(TestProgress)
#include "tst_progress.moc"
