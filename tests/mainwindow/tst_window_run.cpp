// The window during a run: clicks that land while an import or a conversion
// lets events through, and the list as a run changes it.

#include "engine/tagimport.h"
#include "testsupport.h"
#include "windowsuite.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QScreen>
#include <QScrollBar>
#include <QSemaphore>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>

#include <atomic>
#include <functional>
#include <memory>

using namespace xa;
using namespace xa::test;
using namespace testsupport;
using namespace Qt::StringLiterals;

namespace {

constexpr int kGroups = 15;
constexpr int kEventsPerGroup = 200;

// An event file of groups groups of kEventsPerGroup events each; with
// kGroups large enough that a run shows many rises of its percentage.
QByteArray largeEventFile(int groups = kGroups)
{
    EventFileBuilder file("Gro\xC3\x9F");
    for (int g = 1; g <= groups; ++g) {
        file.openGroup("G" + QByteArray::number(g).rightJustified(2, '0'));
        for (int e = 1; e <= kEventsPerGroup; ++e) {
            file.event({.name = "E" + QByteArray::number(g * 1000 + e),
                        .trigger = "Kontakt",
                        .triggerProperty = {{"nr", QByteArray::number(e)}},
                        .action = "Halt",
                        .actionProperty = {{"zug", "RB"}}});
        }
        file.closeGroup();
    }
    return file.finish();
}

// Pixels of image that differ from background: zero for a blank view.
int inkIn(const QImage &image, const QColor &background)
{
    int ink = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (image.pixelColor(x, y) != background)
                ++ink;
        }
    }
    return ink;
}

// Calls onPaint at every paint of a widget.
class PaintProbeFor : public QObject
{
public:
    PaintProbeFor(QWidget *widget, std::function<void()> onPaint) : m_widget(widget), m_onPaint(std::move(onPaint))
    {
        widget->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == m_widget && event->type() == QEvent::Paint)
            m_onPaint();
        return false;
    }

private:
    QWidget *m_widget;
    std::function<void()> m_onPaint;
};

// The window whose import parse waits at its start until the test lets it
// go on: the parse is known to run as long as the test needs.
class HeldParseWindow : public TftMain
{
public:
    // Whether the parse waits now.
    bool held() const { return m_held; }
    // Lets the parse go on.
    void release() { m_released.release(); }

protected:
    void runParse(const std::function<void()> &parse) override
    {
        TftMain::runParse([this, &parse] {
            m_held = true;
            // A test that never releases fails later instead of hanging.
            m_released.tryAcquire(1, 10000);
            m_held = false;
            parse();
        });
    }

private:
    QSemaphore m_released;
    std::atomic<bool> m_held = false;
};

} // namespace

class TestWindowRun : public QObject, public WindowSuite
{
    Q_OBJECT

public:
    using WindowSuite::WindowSuite;

private slots:
    void initTestCase();
    void init() { openWindow(); }
    void cleanup() { closeWindow(); }

    // Clicks while a run lets events through
    void braceToggleDuringConversionChangesLaterGroups();
    void secondImportDuringImport();
    void importDuringConversionLeavesItNothingToConvert();
    void saveDuringImportWritesTheLinesSoFar();
    void closeRequestWaitsForTheRun_data();
    void closeRequestWaitsForTheRun();

    // The list while a run changes it
    void rowsAreShownAtEveryProgressStep_data();
    void rowsAreShownAtEveryProgressStep();
    void conversionKeepsSelectionAndTopLine_data();
    void conversionKeepsSelectionAndTopLine();
    void windowStaysLiveWhileTheFileIsParsed();
    void clickDuringTheParseWaitsForTheFirstProgressStep();

private:
    QString m_large;
    QStringList m_largeTagLines;
};

void TestWindowRun::initTestCase()
{
    setUpSuite();
    m_large = m_tmp.filePath(QStringLiteral("gross.xml"));
    QVERIFY(writeFile(m_large, largeEventFile()));
    Listing listing;
    QVERIFY(ImportTagLines(m_large, listing, [](int) {}));
    for (qsizetype i = 0; i < listing.count(); ++i)
        m_largeTagLines << listing.at(i);
}

void TestWindowRun::braceToggleDuringConversionChangesLaterGroups()
{
    importThroughTheDialog(m_large);
    QCOMPARE(m_window.lines(), m_largeTagLines);
    m_user->duringRun(QStringLiteral("click bBrk"), [this] { QTest::mouseClick(m_window.bBrk, Qt::LeftButton); });
    m_user->click(m_window.bCnv);

    QCOMPARE(m_user->m_log, QStringList({"dLad", "during the run: click bBrk"}));
    QVERIFY(m_window.bBrk->Down());
    // The first rise comes within the first group, whose line was written
    // before the click; every later group line asks afresh.
    QStringList groups;
    QStringList expectedGroups{QStringLiteral("Gruppe:    G01")};
    for (int g = 2; g <= kGroups; ++g)
        expectedGroups << QStringLiteral("Gruppe:    G%1 {").arg(g, 2, 10, QLatin1Char('0'));
    const QStringList lines = m_window.lines();
    for (const QString &line : lines) {
        if (line.startsWith(QStringLiteral("Gruppe:")))
            groups << line;
    }
    QCOMPARE(groups, expectedGroups);
    QCOMPARE(lines.mid(lines.size() - 2), QStringList({" ", "*** Ende ***"}));
    QCOMPARE(m_window.viewLines(), lines);
    QCOMPARE(m_window.lPrz->text(), QStringLiteral("Fertig"));
    QVERIFY2(m_user->m_viewMismatches.isEmpty(), qPrintable(m_user->m_viewMismatches.join(u'\n')));
}

void TestWindowRun::secondImportDuringImport()
{
    m_user->typePath(m_large);
    m_user->duringRun(QStringLiteral("import klein.xml"), [this] {
        m_user->typePath(fixture(QStringLiteral("klein.xml")));
        QTest::mouseClick(m_window.bLad, Qt::LeftButton);
    });
    m_user->click(m_window.bLad);

    QCOMPARE(m_user->m_log, QStringList({"dLad", "during the run: import klein.xml", "dLad proposing " + m_large}));
    // The nested import replaced what the first had read so far; the first
    // then appended the rest of its lines behind it.
    const QStringList lines = m_window.lines();
    QCOMPARE(lines.mid(0, kKleinTagLines.size()), kKleinTagLines);
    const QStringList rest = lines.mid(kKleinTagLines.size());
    QVERIFY(!rest.isEmpty() && rest.size() < m_largeTagLines.size());
    QCOMPARE(rest, m_largeTagLines.mid(m_largeTagLines.size() - rest.size()));
    QCOMPARE(m_window.viewLines(), lines);
    QCOMPARE(m_window.lPrz->text(), QStringLiteral("Fertig"));
    QVERIFY2(m_user->m_viewMismatches.isEmpty(), qPrintable(m_user->m_viewMismatches.join(u'\n')));
}

void TestWindowRun::importDuringConversionLeavesItNothingToConvert()
{
    importThroughTheDialog(m_large);
    m_user->duringRun(QStringLiteral("import klein.xml"), [this] {
        m_user->typePath(fixture(QStringLiteral("klein.xml")));
        QTest::mouseClick(m_window.bLad, Qt::LeftButton);
    });
    m_user->click(m_window.bCnv);

    QCOMPARE(m_user->m_log, QStringList({"dLad", "during the run: import klein.xml", "dLad proposing " + m_large}));
    // The conversion goes on at its own position, which now lies behind the
    // last of the new lines, so it only appends its closing lines.
    QCOMPARE(m_window.lines(), kKleinTagLines + QStringList({" ", "*** Ende ***"}));
    QCOMPARE(m_window.viewLines(), m_window.lines());
    QCOMPARE(m_window.lPrz->text(), QStringLiteral("Fertig"));
    QVERIFY2(m_user->m_viewMismatches.isEmpty(), qPrintable(m_user->m_viewMismatches.join(u'\n')));
}

void TestWindowRun::saveDuringImportWritesTheLinesSoFar()
{
    const QString target = m_tmp.filePath(QStringLiteral("liste.txt"));
    m_user->typePath(m_large);
    m_user->duringRun(QStringLiteral("save"), [&] {
        m_user->typePath(target);
        QTest::mouseClick(m_window.bSav, Qt::LeftButton);
    });
    m_user->click(m_window.bLad);

    QCOMPARE(
        m_user->m_log,
        QStringList({"dLad", "during the run: save", "dSav proposing " + m_tmp.filePath(QStringLiteral("gross.txt"))}));
    QStringList saved = QString::fromLatin1(readFile(target)).split(QStringLiteral("\r\n"));
    QCOMPARE(saved.takeLast(), QString());
    QVERIFY(!saved.isEmpty() && saved.size() < m_largeTagLines.size());
    QCOMPARE(saved, m_largeTagLines.mid(0, saved.size()));
    // The import went on to its end after the save.
    QCOMPARE(m_window.lines(), m_largeTagLines);
}

void TestWindowRun::closeRequestWaitsForTheRun_data()
{
    QTest::addColumn<QString>("run"); // "import", "conversion" or "" for none
    QTest::addColumn<bool>("viaEnde");

    QTest::newRow("Ende with nothing running closes at once") << QString() << true;
    QTest::newRow("Ende during an import closes after it") << QStringLiteral("import") << true;
    QTest::newRow("the window's close button during an import closes after it") << QStringLiteral("import") << false;
    QTest::newRow("Ende during a conversion closes after it") << QStringLiteral("conversion") << true;
    QTest::newRow("the window's close button during a conversion closes after it")
        << QStringLiteral("conversion") << false;
}

void TestWindowRun::closeRequestWaitsForTheRun()
{
    QFETCH(QString, run);
    QFETCH(bool, viaEnde);
    if (run == QLatin1String("conversion"))
        importThroughTheDialog(m_large);
    bool visibleAfterRequest = false;
    const auto request = [&] {
        if (viaEnde)
            QTest::mouseClick(m_window.bEnd, Qt::LeftButton);
        else
            m_window.ftMain->windowHandle()->close();
        visibleAfterRequest = m_window.ftMain->isVisible();
    };

    if (run.isEmpty()) {
        m_user->click(m_window.bEnd);
        QVERIFY(!m_window.ftMain->isVisible());
        return;
    }
    m_user->duringRun(QStringLiteral("close request"), request);
    if (run == QLatin1String("import")) {
        m_user->typePath(m_large);
        m_user->click(m_window.bLad);
    } else {
        m_user->click(m_window.bCnv);
    }
    QCOMPARE(m_user->m_log, QStringList({"dLad", "during the run: close request"}));
    QVERIFY2(visibleAfterRequest, "the window left the screen while the run was going on");
    QVERIFY(!m_window.ftMain->isVisible());
    // The run went on to its end.
    QCOMPARE(m_window.lPrz->text(), QStringLiteral("Fertig"));
    if (run == QLatin1String("import")) {
        QCOMPARE(m_window.lines(), m_largeTagLines);
    } else {
        const QStringList lines = m_window.lines();
        QCOMPARE(lines.mid(lines.size() - 2), QStringList({" ", "*** Ende ***"}));
    }
}

void TestWindowRun::rowsAreShownAtEveryProgressStep_data()
{
    QTest::addColumn<QString>("run");
    QTest::newRow("import") << QStringLiteral("import");
    QTest::newRow("conversion") << QStringLiteral("conversion");
}

void TestWindowRun::rowsAreShownAtEveryProgressStep()
{
    QFETCH(QString, run);
    if (run == QLatin1String("conversion"))
        importThroughTheDialog(m_large);
    QStringList problems;
    int steps = 0;
    QString lastLabel;
    m_user->m_everyTick = [&] {
        const QString label = m_window.lPrz->text();
        if (!label.endsWith(QStringLiteral(" %")) || label == lastLabel)
            return;
        lastLabel = label;
        ++steps;
        // What the view shows at the top, and whether its rows are drawn at all.
        const QModelIndex top = m_window.lTxt->indexAt(QPoint(1, 1));
        if (!top.isValid()) {
            problems << label + QStringLiteral(": no row at the top");
            return;
        }
        if (top.data().toString() != m_window.ftMain->listing().at(top.row()))
            problems << label + QStringLiteral(": the top row shows another line");
        const QColor base = m_window.lTxt->viewport()->palette().color(QPalette::Base);
        if (inkIn(m_window.lTxt->viewport()->grab().toImage(), base) == 0)
            problems << label + QStringLiteral(": the view is blank");
    };
    if (run == QLatin1String("import")) {
        m_user->typePath(m_large);
        m_user->click(m_window.bLad);
    } else {
        m_user->click(m_window.bCnv);
    }
    m_user->m_everyTick = {};
    QVERIFY2(steps >= 20, qPrintable(QStringLiteral("only %1 progress steps").arg(steps)));
    QVERIFY2(problems.isEmpty(), qPrintable(problems.join(u'\n')));
    QVERIFY2(m_user->m_viewMismatches.isEmpty(), qPrintable(m_user->m_viewMismatches.join(u'\n')));
}

void TestWindowRun::conversionKeepsSelectionAndTopLine_data()
{
    // Lines named by an event and how many lines behind its tag line they
    // stand: 0 the event, 2 its trigger's property, 8 its "</actions>".
    QTest::addColumn<int>("topEvent");
    QTest::addColumn<int>("topOffset");
    QTest::addColumn<int>("selectedEvent");
    QTest::addColumn<int>("selectedOffset");
    // The line at the top afterwards: this converted line and how many lines behind it.
    QTest::addColumn<QString>("topAfter");
    QTest::addColumn<int>("topAfterOffset");
    QTest::addColumn<QString>("selectedAfter"); // empty: nothing selected

    QTest::newRow("lines that are converted stay at the top and selected")
        << 5050 << 0 << 5052 << 0 << "  Ereignis:  E5050" << 0 << "  Ereignis:  E5052";
    // Behind "</actions>" the "</event>" line becomes the blank line that ends
    // the event, after its trigger and action lines.
    QTest::newRow("a removed top line hands over to the next line kept; a removed selection goes")
        << 5050 << 8 << 5052 << 2 << "  Ereignis:  E5050" << 3 << "";
}

void TestWindowRun::conversionKeepsSelectionAndTopLine()
{
    QFETCH(int, topEvent);
    QFETCH(int, topOffset);
    QFETCH(int, selectedEvent);
    QFETCH(int, selectedOffset);
    QFETCH(QString, topAfter);
    QFETCH(int, topAfterOffset);
    QFETCH(QString, selectedAfter);
    importThroughTheDialog(m_large);
    const auto rowOf = [this](int event, int offset) {
        const QString tag = QStringLiteral("<event name=\"E%1\"").arg(event);
        for (qsizetype i = 0; i < m_largeTagLines.size(); ++i) {
            if (m_largeTagLines[i].startsWith(tag))
                return int(i) + offset;
        }
        return -1;
    };
    const int topRow = rowOf(topEvent, topOffset);
    const int selectedRow = rowOf(selectedEvent, selectedOffset);
    QVERIFY(topRow >= 0 && selectedRow > topRow);

    // The user scrolls and clicks a line.
    m_window.lTxt->verticalScrollBar()->setValue(topRow);
    QCOMPARE(m_window.lTxt->indexAt(QPoint(1, 1)).row(), topRow);
    const QModelIndex selected = m_window.lTxt->model()->index(selectedRow, 0);
    QVERIFY(m_window.lTxt->viewport()->rect().contains(m_window.lTxt->visualRect(selected).center()));
    QTest::mouseClick(m_window.lTxt->viewport(), Qt::LeftButton, {}, m_window.lTxt->visualRect(selected).center());
    QCOMPARE(m_window.lTxt->selectionModel()->selectedIndexes(), QModelIndexList({selected}));

    QSignalSpy resets(m_window.lTxt->model(), &QAbstractItemModel::modelAboutToBeReset);
    QSignalSpy removals(m_window.lTxt->model(), &QAbstractItemModel::rowsRemoved);
    m_user->click(m_window.bCnv);
    QCOMPARE(m_window.lPrz->text(), QStringLiteral("Fertig"));
    QCOMPARE(resets.count(), 0);
    QVERIFY(removals.count() > 0);
    QCOMPARE(m_window.viewLines(), m_window.lines());

    const QStringList lines = m_window.lines();
    QVERIFY(lines.contains(topAfter));
    QCOMPARE(m_window.lTxt->indexAt(QPoint(1, 1)).row(), lines.indexOf(topAfter) + topAfterOffset);
    const QModelIndexList selection = m_window.lTxt->selectionModel()->selectedIndexes();
    if (selectedAfter.isEmpty()) {
        QCOMPARE(selection, QModelIndexList());
    } else {
        QCOMPARE(selection.size(), 1);
        QCOMPARE(selection.first().data().toString(), selectedAfter);
        QCOMPARE(m_window.lTxt->currentIndex(), selection.first());
    }
    QVERIFY2(m_user->m_viewMismatches.isEmpty(), qPrintable(m_user->m_viewMismatches.join(u'\n')));
}

void TestWindowRun::windowStaysLiveWhileTheFileIsParsed()
{
    // The parse waits until a tick, a timer and a paint have been seen, so a
    // fast parse cannot end before the window had its chance.
    closeWindow();
    auto held = std::make_unique<HeldParseWindow>();
    HeldParseWindow *window = held.get();
    openWindow(std::move(held));
    int parsingTicks = 0;
    int timerRuns = 0;
    int paints = 0;
    bool repaintAsked = false;
    const auto parsing = [window] { return window->held(); };
    QTimer timer;
    timer.setInterval(1);
    connect(&timer, &QTimer::timeout, [&] {
        if (parsing())
            ++timerRuns;
    });
    PaintProbeFor paintProbe(m_window.pTxt, [&] {
        if (parsing() && repaintAsked)
            ++paints;
    });
    m_user->m_everyTick = [&] {
        if (!parsing())
            return;
        ++parsingTicks;
        if (!repaintAsked) {
            repaintAsked = true;
            m_window.pTxt->update();
        }
        if (timerRuns > 0 && paints > 0)
            window->release();
    };
    timer.start();
    m_user->typePath(m_large);
    m_user->click(m_window.bLad);
    timer.stop();
    m_user->m_everyTick = {};
    QCOMPARE(m_window.lPrz->text(), QStringLiteral("Fertig"));
    QVERIFY(!m_window.ftMain->listing().isEmpty());
    QVERIFY2(parsingTicks > 0, "no posted event was delivered during the parse");
    QVERIFY2(timerRuns > 0, "no timer ran during the parse");
    QVERIFY2(paints > 0, "nothing was painted during the parse");
}

void TestWindowRun::clickDuringTheParseWaitsForTheFirstProgressStep()
{
#ifdef Q_OS_WIN
    QSKIP("the click comes from the X server through xdotool");
#else
    const QString xdotool = QStandardPaths::findExecutable(QStringLiteral("xdotool"));
    if (xdotool.isEmpty() || QGuiApplication::platformName() != QLatin1String("xcb"))
        QSKIP("needs xdotool (werkzeuge/einrichten.sh) and an X server");
    // The parse waits at its start until the click is in the queue, so the
    // click arrives during the parse however fast the machine parses.
    closeWindow();
    auto held = std::make_unique<HeldParseWindow>();
    HeldParseWindow *window = held.get();
    openWindow(std::move(held));
    const QPoint target = m_window.bBrk->mapToGlobal(m_window.bBrk->rect().center());

    bool clicked = false;
    bool downWhileHeld = false;
    QString downAt; // the label when the click took effect
    m_user->m_everyTick = [&] {
        const bool parsing = m_user->m_log.contains(QStringLiteral("dLad")) && m_window.ftMain->listing().isEmpty()
            && !m_window.lPrz->text().endsWith(QStringLiteral(" %"));
        if (m_window.bBrk->Down() && downAt.isEmpty())
            downAt = parsing ? QStringLiteral("during the parse") : m_window.lPrz->text();
        if (!window->held() || clicked)
            return;
        clicked = true;
        // A real click through the X server, as the user's hand gives it.
        QProcess::execute(xdotool,
                          {QStringLiteral("mousemove"), QString::number(target.x()), QString::number(target.y()),
                           QStringLiteral("click"), QStringLiteral("1")});
        // Time for the click to reach this program's queue, where it must
        // stay; meanwhile events go on as the parse lets them.
        QElapsedTimer waited;
        waited.start();
        while (waited.elapsed() < 100)
            QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents, 10);
        downWhileHeld = m_window.bBrk->Down();
        window->release();
    };
    m_user->typePath(m_large);
    m_user->click(m_window.bLad);
    m_user->m_everyTick = {};
    QVERIFY2(clicked, "the parse was never held");
    QVERIFY2(!downWhileHeld, "the click took effect while the parse was held");
    QCOMPARE(m_window.lines(), m_largeTagLines);
    QVERIFY(m_window.bBrk->Down());
    QVERIFY2(downAt.endsWith(QStringLiteral(" %")), qPrintable(QStringLiteral("the click took effect ") + downAt));
#endif
}

int main(int argc, char *argv[])
{
    return runWindowSuite<TestWindowRun>(argc, argv);
}

#include "tst_window_run.moc"
