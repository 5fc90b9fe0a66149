#pragma once

// The batch tool's entry as a function, for main() and the tests.

#include <QIODevice>
#include <QStringList>

#include <exception>

namespace xa::cli {

// Runs the batch tool with the command line args (args[0] is the program
// name): the listing text goes to out or the named file, messages and the
// progress bar (only when showProgress) to err. Returns the exit status:
// 0 success, 1 event file unusable or output not written, 2 wrong usage.
int run(const QStringList &args, QIODevice &out, QIODevice &err, bool showProgress);

// The same with the command line as the system gives it outside Windows:
// bytes. File names that are not UTF-8 are kept byte for byte.
int run(const QList<QByteArray> &args, QIODevice &out, QIODevice &err, bool showProgress);

// Both end whatever is thrown inside them with status 1 and the message
// abortMessage gives for it on err.

// The line (UTF-8, with its line feed) that reports an exception which ends
// the batch tool: out of memory, or an internal error. Needs no memory.
const char *abortMessage(const std::exception_ptr &error) noexcept;

} // namespace xa::cli
