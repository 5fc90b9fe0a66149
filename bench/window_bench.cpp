// Imports and converts an event file through the real main window, list view
// attached, answering the open dialog like a user; then does the same work
// with the engine alone in this process. Prints both times in seconds, the
// longest stretches without event processing during the window's import and
// conversion, and the peak memory after them.

#include "engine/conversion.h"
#include "engine/tagimport.h"
#include "mainwindow/tftmain.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QTimer>

#include <cstdio>

namespace {

class SilentProgress : public xa::RisingProgress
{
protected:
    void showPercent(int) override {}
    void processPendingEvents() override {}
    void showFinished() override {}
};

// The longest time between two ticks of a 5 ms timer while it runs: how long
// the window went without processing events (repaints, timers).
class GapMeter
{
public:
    GapMeter()
    {
        m_timer.setTimerType(Qt::PreciseTimer);
        m_timer.setInterval(5);
        QObject::connect(&m_timer, &QTimer::timeout, [this] { tick(); });
    }

    void start()
    {
        m_longest = 0;
        m_clock.start();
        m_last = 0;
        m_timer.start();
    }

    // Seconds; the stretch from the last tick to now counts too.
    double stop()
    {
        tick();
        m_timer.stop();
        return m_longest / 1e9;
    }

private:
    void tick()
    {
        const qint64 now = m_clock.nsecsElapsed();
        m_longest = qMax(m_longest, now - m_last);
        m_last = now;
    }

    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_last = 0;
    qint64 m_longest = 0;
};

// The process's peak resident memory so far (VmHWM), in bytes; 0 where the
// system does not tell.
qint64 peakMemory()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    // Read whole: the file reports no size, so line by line would stop at once.
    const QList<QByteArray> lines = status.readAll().split('\n');
    for (const QByteArray &line : lines) {
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong() * 1024;
    }
    return 0;
}

} // namespace

int main(int argc, char *argv[])
{
    QApplication application(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "Aufruf: window-bench EREIGNISDATEI\n");
        return 2;
    }
    const QString path = QFileInfo(QString::fromLocal8Bit(argv[1])).absoluteFilePath();
    const qint64 fileSize = QFileInfo(path).size();

    xa::TftMain window;
    window.show();
    QCoreApplication::processEvents();

    // Answers the open dialog once, as soon as it shows.
    QTimer answer;
    QObject::connect(&answer, &QTimer::timeout, [&] {
        if (auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget())) {
            answer.stop();
            dialog->selectFile(path);
            static_cast<QDialog *>(dialog)->accept();
        }
    });
    answer.start(0);
    GapMeter gaps;
    QElapsedTimer clock;
    clock.start();
    gaps.start();
    window.bLadClick();
    const double importGap = gaps.stop();
    const qint64 importMs = clock.elapsed();
    gaps.start();
    window.bCnvClick();
    const double conversionGap = gaps.stop();
    const double windowSeconds = clock.elapsed() / 1000.0;
    const qint64 windowPeak = peakMemory();
    const int shownPercentages = window.progress().lastShown();
    const qsizetype windowLines = window.listing().count();
    const int viewRows = window.model().rowCount();

    clock.restart();
    {
        xa::Listing listing;
        SilentProgress progress;
        xa::ImportTagLines(path, listing, [&progress](int percent) {
            progress.ShowProgress(percent, xa::ProgressOrder::RememberAfterEvents);
        });
        xa::ConvertListing(
            listing, [] { return false; }, progress);
        if (listing.count() != windowLines) {
            std::fprintf(stderr, "window and engine disagree: %lld vs %lld lines\n",
                         static_cast<long long>(windowLines), static_cast<long long>(listing.count()));
            return 1;
        }
    }
    const double engineSeconds = clock.elapsed() / 1000.0;

    if (viewRows != windowLines) {
        std::fprintf(stderr, "the view shows %d rows of %lld\n", viewRows, static_cast<long long>(windowLines));
        return 1;
    }
    std::printf("fenster %.2f\nengine %.2f\neinlesen_fenster %.2f\nzeilen %lld\nletzter_prozentwert %d\n",
                windowSeconds, engineSeconds, importMs / 1000.0, static_cast<long long>(windowLines), shownPercentages);
    std::printf("pause_einlesen %.3f\npause_umwandeln %.3f\n", importGap, conversionGap);
    if (windowPeak > 0 && fileSize > 0) {
        std::printf("spitzenspeicher_mib %.1f\nspitzenspeicher_datei %.2f\n", windowPeak / 1048576.0,
                    double(windowPeak) / double(fileSize));
    }
    return 0;
}
