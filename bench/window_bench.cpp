// Imports and converts an event file through the real main window, list view
// attached, answering the open dialog like a user; then does the same work
// with the engine alone in this process. Prints both times in seconds.

#include "conversion.h"
#include "tagimport.h"
#include "tftmain.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFileDialog>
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

} // namespace

int main(int argc, char *argv[])
{
    QApplication application(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "Aufruf: window-bench EREIGNISDATEI\n");
        return 2;
    }
    const QString path = QFileInfo(QString::fromLocal8Bit(argv[1])).absoluteFilePath();

    xa::TftMain window;
    window.show();
    QCoreApplication::processEvents();

    int shownPercentages = 0;
    QTimer answer;
    QObject::connect(&answer, &QTimer::timeout, [&] {
        if (auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget())) {
            dialog->selectFile(path);
            static_cast<QDialog *>(dialog)->accept();
        }
    });
    answer.start(0);
    QElapsedTimer clock;
    clock.start();
    window.bLadClick();
    answer.stop();
    const qint64 importMs = clock.elapsed();
    window.bCnvClick();
    const double windowSeconds = clock.elapsed() / 1000.0;
    shownPercentages = window.progress().lastShown();
    const qsizetype windowLines = window.listing().count();
    const int viewRows = window.model().rowCount();

    clock.restart();
    {
        xa::Listing listing;
        SilentProgress progress;
        xa::ImportTagLines(path, listing, [&progress](int percent) {
            progress.ShowProgress(percent, xa::ProgressOrder::RememberAfterEvents);
        });
        xa::ConvertListing(listing, [] { return false; }, progress);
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
                windowSeconds, engineSeconds, importMs / 1000.0, static_cast<long long>(windowLines),
                shownPercentages);
    return 0;
}
