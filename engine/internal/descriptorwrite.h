#pragma once

// Writing bytes whole to a file descriptor, outside Windows: for the save's
// temporary file and for a held listing's spill file. Internal to the engine.

#include <QtGlobal>

#ifndef Q_OS_WIN

#include <algorithm>
#include <cerrno>
#include <unistd.h>

namespace xa {

// Writes the size bytes at data to fd, in calls of at most 1 GiB, again after
// an interrupted call. Returns how many went out; where not all did, error
// is the errno of the failed call, or EIO for a call that took nothing.
inline qint64 writeToDescriptor(int fd, const char *data, qint64 size, int &error)
{
    qint64 done = 0;
    while (done < size) {
        const auto chunk = std::size_t(std::min<qint64>(size - done, qint64(1) << 30));
        const ssize_t n = ::write(fd, data + done, chunk);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            error = n < 0 ? errno : EIO;
            break;
        }
        done += n;
    }
    return done;
}

} // namespace xa

#endif
