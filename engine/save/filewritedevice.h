#pragma once

// A write-only device straight on a file of the system: a descriptor outside
// Windows, a handle on Windows. For the save's files and the held listing's
// spill file. Internal to the engine.

#include <QIODevice>

#include <algorithm>

#ifdef Q_OS_WIN
#include <qt_windows.h>
#else
#include <cerrno>
#include <unistd.h>
#endif

namespace xa {

#ifdef Q_OS_WIN
using NativeFile = HANDLE;
#else
using NativeFile = int;
#endif

// Writes bytes whole, in calls of at most 1 GiB, again after an interrupted
// call; keeps the system's error of a failed write (errno, on Windows
// GetLastError()) and takes no more bytes after one. It does not own the file.
class FileWriteDevice : public QIODevice
{
public:
    explicit FileWriteDevice(NativeFile file) : m_file(file) { open(QIODevice::WriteOnly | QIODevice::Unbuffered); }
    // 0 while every write went through.
    unsigned long error() const { return m_error; }
    qint64 written() const { return m_written; }

protected:
    qint64 readData(char *, qint64) override { return -1; }
    qint64 writeData(const char *data, qint64 size) override
    {
        qint64 done = 0;
        while (done < size && m_error == 0) {
            const auto chunk = std::min<qint64>(size - done, qint64(1) << 30);
#ifdef Q_OS_WIN
            DWORD n = 0;
            if (!WriteFile(m_file, data + done, DWORD(chunk), &n, nullptr) || n == 0) {
                m_error = GetLastError() != ERROR_SUCCESS ? GetLastError() : ERROR_WRITE_FAULT;
                break;
            }
#else
            const ssize_t n = ::write(m_file, data + done, std::size_t(chunk));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0) {
                m_error = n < 0 ? errno : EIO;
                break;
            }
#endif
            done += qint64(n);
        }
        m_written += done;
        return done > 0 ? done : -1;
    }

private:
    NativeFile m_file;
    unsigned long m_error = 0;
    qint64 m_written = 0;
};

} // namespace xa
