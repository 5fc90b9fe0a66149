#include "cli/clirun.h"

#include <QCoreApplication>
#include <QFile>

#include <clocale>
#include <cstdio>

#ifdef Q_OS_WIN
#include <fcntl.h>
#include <io.h>
#define XA_ISATTY _isatty
#else
#include <unistd.h>
#define XA_ISATTY isatty
#endif

int main(int argc, char *argv[])
{
#ifndef Q_OS_WIN
    std::setlocale(LC_ALL, "");  // the system's error texts in the user's language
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
    if (!out.open(stdout, QIODevice::WriteOnly)
        || !err.open(stderr, QIODevice::WriteOnly | QIODevice::Unbuffered))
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
        err.write("Stream-Schreibfehler\n");
        status = 1;
    }
    return status;
}
