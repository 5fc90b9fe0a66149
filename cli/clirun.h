#pragma once

#include <QIODevice>
#include <QStringList>

namespace xa::cli {

// Runs the batch tool with the command line args (args[0] is the program
// name): the listing text goes to out or the named file, messages and the
// progress bar (only when showProgress) to err. Returns the exit status:
// 0 success, 1 event file unusable or output not written, 2 wrong usage.
int run(const QStringList &args, QIODevice &out, QIODevice &err, bool showProgress);

// The same with the command line as the system gives it outside Windows:
// bytes. File names that are not UTF-8 are kept byte for byte.
int run(const QList<QByteArray> &args, QIODevice &out, QIODevice &err, bool showProgress);

} // namespace xa::cli
