#pragma once

#include <QIODevice>
#include <QStringList>

namespace xa::cli {

// Runs the batch tool with the command line args (args[0] is the program
// name): the listing text goes to out or the named file, messages and the
// progress bar (only when showProgress) to err. Returns the exit status:
// 0 success, 1 event file unusable or output not written, 2 wrong usage.
int run(const QStringList &args, QIODevice &out, QIODevice &err, bool showProgress);

} // namespace xa::cli
