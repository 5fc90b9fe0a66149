#include "clirun.h"

#include <QCoreApplication>
#include <QFile>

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
    int status = xa::cli::run(app.arguments(), out, err, XA_ISATTY(fileno(stderr)) != 0);
    if (!out.flush() && status == 0) {
        err.write("Stream-Schreibfehler\n");
        status = 1;
    }
    return status;
}
