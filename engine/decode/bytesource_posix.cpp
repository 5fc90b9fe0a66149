// Opens the event file on POSIX systems by the system's bytes of its name,
// with the system's reason when it does not open.

#include "decode/bytesource.h"

#include "common/systemreason.h"
#include "engine/filenames.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace xa {

bool FileByteSource::open()
{
    // The system's reason for a file that does not open, in the user's
    // language, where QFile would give English sentences of its own; by the
    // system's bytes, as a name that is not UTF-8 would not survive Qt's own
    // conversion.
    const int fd = ::open(fileNameBytes(m_path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        m_error = systemReason(errno);
        return false;
    }
    if (!m_file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return false;
    }
    return true;
}

} // namespace xa
