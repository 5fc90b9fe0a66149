// The window's work off the GUI thread: where it runs, what comes back, and
// that its thread is joined whatever throws.

#include "mainwindow/backgroundwork.h"

#include <QDeadlineTimer>
#include <QTest>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <thread>

using namespace xa;
using namespace std::chrono_literals;

namespace {

// Waits until flag is set, for ten seconds at most.
void waitFor(const std::atomic<bool> &flag)
{
    const QDeadlineTimer deadline(10000);
    while (!flag && !deadline.hasExpired())
        std::this_thread::sleep_for(1ms);
}

} // namespace

class TestBackgroundWork : public QObject
{
    Q_OBJECT

private slots:
    void workRunsOnAThreadOfItsOwn();
    void theWorksExceptionComesBackToTheCaller();
    void timersRunWhileTheWorkRuns();
    void aThrowMeanwhileWaitsForTheWork();
};

void TestBackgroundWork::workRunsOnAThreadOfItsOwn()
{
    std::thread::id worker;
    runWhileRepainting([&worker] { worker = std::this_thread::get_id(); });
    QVERIFY(worker != std::thread::id());
    QVERIFY(worker != std::this_thread::get_id());
}

void TestBackgroundWork::theWorksExceptionComesBackToTheCaller()
{
    struct WorkFailed
    {
        std::thread::id thrownOn;
    };
    try {
        runWhileRepainting([] { throw WorkFailed{std::this_thread::get_id()}; });
        QFAIL("the work's exception was lost");
    } catch (const WorkFailed &failed) {
        QVERIFY(failed.thrownOn != std::this_thread::get_id());
    }
}

void TestBackgroundWork::timersRunWhileTheWorkRuns()
{
    // The work ends only once a timer of this thread has fired.
    std::atomic<bool> fired = false;
    QTimer::singleShot(0, this, [&fired] { fired = true; });
    runWhileRepainting([&fired] { waitFor(fired); });
    QVERIFY(fired);
}

void TestBackgroundWork::aThrowMeanwhileWaitsForTheWork()
{
    // The work outlasts the throw on the calling side, as a long parse would:
    // the exception leaves only once the work has ended, and the program
    // does not end in std::terminate for a thread still running.
    struct LoopFailed
    {};
    std::atomic<bool> thrown = false;
    std::atomic<bool> workEnded = false;
    try {
        runAlongside(
            [&] {
                waitFor(thrown);
                std::this_thread::sleep_for(50ms);
                workEnded = true;
            },
            [&thrown] {
                thrown = true;
                throw LoopFailed();
            });
        QFAIL("the exception of meanwhile was lost");
    } catch (const LoopFailed &) {
        QVERIFY(thrown);
        QVERIFY(workEnded);
    }
}

QTEST_GUILESS_MAIN(TestBackgroundWork)
#include "tst_backgroundwork.moc"
