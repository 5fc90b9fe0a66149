// Opens the event file on Windows by its UTF-16 name, with the system's
// reason when it does not open.

#include "decode/bytesource.h"

#include "common/systemreason.h"

#include <QDir>

#include <fcntl.h>
#include <io.h>
#include <qt_windows.h>

namespace xa {

bool FileByteSource::open()
{
    // The system's reason for a file that does not open, in the user's
    // language, where QFile would give English sentences of its own.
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
    if (!m_file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        _close(fd);
        return false;
    }
    return true;
}

} // namespace xa
