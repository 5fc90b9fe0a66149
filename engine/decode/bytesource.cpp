// Reading an event file's bytes from the file or from memory.

#include "decode/bytesource.h"

#include "common/systemreason.h"
#include "engine/filenames.h"

#include <algorithm>
#include <cstring>

#ifdef Q_OS_WIN
#include <QDir>
#include <fcntl.h>
#include <io.h>
#include <qt_windows.h>
#else
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>
#endif

namespace xa {

bool FileByteSource::open()
{
    // The system's reason for a file that does not open, in the user's
    // language, where QFile would give English sentences of its own.
#ifdef Q_OS_WIN
    const HANDLE handle
        = CreateFileW(reinterpret_cast<const wchar_t *>(QDir::toNativeSeparators(m_path).utf16()), GENERIC_READ,
                      FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        m_error = systemReason(GetLastError());
        return false;
    }
    const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_RDONLY | _O_BINARY);
    if (fd < 0) {
        CloseHandle(handle);
        return false;
    }
#else
    // By the system's bytes: a name that is not UTF-8 would not survive Qt's
    // own conversion.
    const int fd = ::open(fileNameBytes(m_path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        m_error = systemReason(errno);
        return false;
    }
#endif
    if (!m_file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
#ifdef Q_OS_WIN
        _close(fd);
#else
        ::close(fd);
#endif
        return false;
    }
    return true;
}

qint64 MemoryByteSource::read(char *data, qint64 maxSize)
{
    const qsizetype n = std::min<qsizetype>(maxSize, m_bytes.size() - m_position);
    if (n > 0)
        std::memcpy(data, m_bytes.data() + m_position, size_t(n));
    m_position += std::max<qsizetype>(n, 0);
    return n;
}

} // namespace xa
