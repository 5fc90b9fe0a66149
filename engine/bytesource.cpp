/*
 * Opens a file by its name's raw bytes, or natively on Windows, and serves bytes held in memory
 * through a moving position.
 */
#include "engine/internal/bytesource.h"

#include "engine/filenames.h"
#include "engine/internal/systemerror.h"

#include <algorithm>
#include <cstring>

#ifndef Q_OS_WIN
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>
#endif

namespace xa {

bool FileByteSource::open()
{
#ifdef Q_OS_WIN
    m_file.setFileName(m_path);
    return m_file.open(QIODevice::ReadOnly);
#else
    // By the system's bytes: a name that is not UTF-8 would not survive Qt's
    // own conversion.
    const int fd = ::open(fileNameBytes(m_path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        // Taken at once, before another call can overwrite errno.
        m_error = qt_error_string(errno);
        return false;
    }
    // On success m_file owns fd and closes it; on failure it is still ours to close.
    if (!m_file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return false;
    }
    return true;
#endif
}

qint64 MemoryByteSource::read(char *data, qint64 maxSize)
{
    // With 10 bytes, position 8 and maxSize 4, n is 2; the next call returns 0.
    const qsizetype n = std::min<qsizetype>(maxSize, m_bytes.size() - m_position);
    if (n > 0)
        std::memcpy(data, m_bytes.data() + m_position, size_t(n));
    m_position += std::max<qsizetype>(n, 0);
    return n;
}

} // namespace xa
