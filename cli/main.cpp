// The batch tool's entry: the standard streams, the signals, then run().

#include "cli/clirun.h"

#include "engine/listingsave.h"
#include "engine/messages.h"

#include <QCoreApplication>
#include <QFile>

#include <cstdio>
#include <exception>

#ifdef Q_OS_WIN
#include <fcntl.h>
#include <io.h>
#define XA_ISATTY _isatty
#else
#include <csignal>
#include <unistd.h>
#define XA_ISATTY isatty
#endif

namespace {

#ifndef Q_OS_WIN
constexpr int kEndingSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

// Removes what a save under way has named, then lets the signal end the
// program as it would have: blocked while this runs, it arrives again as
// soon as this returns.
void endBySignal(int signal)
{
    xa::removeUnfinishedSaveFiles();
    struct sigaction fallback = {};
    fallback.sa_handler = SIG_DFL;
    sigemptyset(&fallback.sa_mask);
    ::sigaction(signal, &fallback, nullptr);
    ::raise(signal);
}

void handleSignals()
{
    for (const int signal : kEndingSignals) {
        // One that is ignored, as under nohup, stays so.
        struct sigaction current = {};
        if (::sigaction(signal, nullptr, &current) != 0 || (current.sa_flags & SA_SIGINFO) != 0
            || current.sa_handler != SIG_DFL)
            continue;
        struct sigaction action = {};
        action.sa_handler = endBySignal;
        sigemptyset(&action.sa_mask);
        for (const int other : kEndingSignals)
            sigaddset(&action.sa_mask, other);
        ::sigaction(signal, &action, nullptr);
    }
    // A file size limit (ulimit -f) makes the write fail with a message
    // instead of ending the program without one.
    std::signal(SIGXFSZ, SIG_IGN);
}
#endif

int runProgram(int argc, char *argv[])
{
#ifndef Q_OS_WIN
    handleSignals();
#endif
    QCoreApplication app(argc, argv);
#ifdef Q_OS_WIN
    // The listing's CR LF must reach the output unchanged.
    _setmode(_fileno(stdout), _O_BINARY);
#endif
    QFile out;
    QFile err;
    // Unbuffered, so that each step of the progress bar reaches the terminal
    // at once instead of piling up until the program ends.
    if (!out.open(stdout, QIODevice::WriteOnly) || !err.open(stderr, QIODevice::WriteOnly | QIODevice::Unbuffered))
        return 1;
    const bool showProgress = XA_ISATTY(fileno(stderr)) != 0;
#ifdef Q_OS_WIN
    // Qt takes the UTF-16 command line from the system.
    int status = xa::cli::run(app.arguments(), out, err, showProgress);
#else
    // The bytes themselves: arguments() turns a name that is not UTF-8 into
    // another one.
    const QList<QByteArray> args(argv, argv + argc);
    int status = xa::cli::run(args, out, err, showProgress);
#endif
    if (!out.flush() && status == 0) {
        err.write(xa::kStreamWriteError.toUtf8() + '\n');
        status = 1;
    }
    return status;
}

} // namespace

int main(int argc, char *argv[])
{
    // What run() cannot catch, such as the application object or the
    // arguments failing to get memory, ends the program the same way.
    try {
        return runProgram(argc, argv);
    } catch (...) {
        std::fputs(xa::cli::abortMessage(std::current_exception()), stderr);
        return 1;
    }
}
