#include "engine/savetarget.h"

#include "engine/errors.h"
#include "engine/filenames.h"
#include "engine/messages.h"

#include <utility>

#ifdef Q_OS_WIN
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <qt_windows.h>
#else
#include <QRandomGenerator>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace xa {

namespace {

[[noreturn]] void cannotCreate(const QString &path, const QString &reason)
{
    throw SaveError(cannotCreateMessage(path, reason));
}

[[noreturn]] void streamWriteFailed()
{
    throw SaveError(kStreamWriteError.toString());
}

} // namespace

#ifndef Q_OS_WIN

// A small POSIX layer instead of QSaveFile: QSaveFile replaces a device or a
// FIFO by a regular file, gives a root-made replacement to root, splits hard
// links, and its errors lose errno for English sentences of its own.

namespace {

QString systemReason(int error)
{
    // In the language setlocale() chose in main().
    return QString::fromLocal8Bit(std::strerror(error));
}

[[noreturn]] void cannotCreate(const QString &path, int error)
{
    cannotCreate(path, systemReason(error));
}

// A write that took no byte at all leaves nothing of the file: it could not
// be created, for the system's reason (a full disk, /dev/full).
[[noreturn]] void writeFailed(const QString &path, qint64 written, int error)
{
    if (written == 0 && error != 0)
        cannotCreate(path, error);
    streamWriteFailed();
}

// Writes straight to a file descriptor and keeps the errno of a failed write.
class DescriptorDevice : public QIODevice
{
public:
    explicit DescriptorDevice(int fd) : m_fd(fd) { open(QIODevice::WriteOnly | QIODevice::Unbuffered); }
    int error() const { return m_error; }
    qint64 written() const { return m_written; }

protected:
    qint64 readData(char *, qint64) override { return -1; }
    qint64 writeData(const char *data, qint64 size) override
    {
        qint64 done = 0;
        while (done < size) {
            const size_t chunk = size_t(std::min<qint64>(size - done, qint64(1) << 30));
            const ssize_t n = ::write(m_fd, data + done, chunk);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0) {
                m_error = n < 0 ? errno : EIO;
                break;
            }
            done += n;
            m_written += n;
        }
        return done > 0 ? done : -1;
    }

private:
    int m_fd;
    int m_error = 0;
    qint64 m_written = 0;
};

// While it lives, a reader of a FIFO or socket that goes away makes the write
// fail with EPIPE instead of ending the program with SIGPIPE.
class PipeSignalHeld
{
public:
    PipeSignalHeld()
    {
        sigset_t pipeSignal;
        sigemptyset(&pipeSignal);
        sigaddset(&pipeSignal, SIGPIPE);
        sigset_t pending;
        sigpending(&pending);
        m_wasPending = sigismember(&pending, SIGPIPE) == 1;
        pthread_sigmask(SIG_BLOCK, &pipeSignal, &m_saved);
    }
    ~PipeSignalHeld()
    {
        sigset_t pipeSignal;
        sigemptyset(&pipeSignal);
        sigaddset(&pipeSignal, SIGPIPE);
        if (!m_wasPending) {
            // Takes the signal this write raised, if any, before unblocking.
            const timespec now{0, 0};
            while (sigtimedwait(&pipeSignal, nullptr, &now) == SIGPIPE) {}
        }
        pthread_sigmask(SIG_SETMASK, &m_saved, nullptr);
    }

private:
    sigset_t m_saved{};
    bool m_wasPending = false;
};

// Writes and closes fd; closes it on a failure, too, and throws.
void writeAndClose(const QString &path, int fd, bool regular, const std::function<bool(QIODevice &)> &write)
{
    DescriptorDevice device(fd);
    bool ok;
    try {
        const PipeSignalHeld held;
        ok = write(device);
    } catch (...) {
        ::close(fd);
        throw;
    }
    int error = device.error();
    // Sync like QSaveFile, so the rename never publishes an empty file after a crash.
    if (ok && regular && ::fsync(fd) != 0 && errno != EINVAL) {
        ok = false;
        error = errno;
    }
    if (::close(fd) != 0 && ok && errno != EINTR) {
        ok = false;
        error = errno;
    }
    if (!ok)
        writeFailed(path, device.written(), error);
}

// The file a chain of symbolic links ends at, so that the link stays a link
// and its target is replaced; also where the last link dangles. A chain too
// long is left to open() to report.
QByteArray resolveLinks(QByteArray path)
{
    for (int depth = 0; depth < 40; ++depth) {
        struct stat info = {};
        if (::lstat(path.constData(), &info) != 0 || !S_ISLNK(info.st_mode))
            return path;
        QByteArray target(qsizetype(info.st_size > 0 ? info.st_size : 255) + 1, Qt::Uninitialized);
        ssize_t n;
        while ((n = ::readlink(path.constData(), target.data(), size_t(target.size()))) == target.size())
            target.resize(target.size() * 2);
        if (n < 0)
            return path;
        target.truncate(n);
        if (!target.startsWith('/')) {
            const qsizetype slash = path.lastIndexOf('/');
            target.prepend(slash < 0 ? QByteArray() : path.left(slash + 1));
        }
        path = target;
    }
    return path;
}

QByteArray folderOf(const QByteArray &path)
{
    const qsizetype slash = path.lastIndexOf('/');
    return slash < 0 ? QByteArrayLiteral(".") : slash == 0 ? QByteArrayLiteral("/") : path.left(slash);
}

// A temporary file beside the target, removed again unless renamed onto it.
class TemporaryFile
{
public:
    // fd < 0 and errno set when none can be made.
    TemporaryFile(const QByteArray &folder, mode_t mode)
    {
        for (int attempt = 0; attempt < 100; ++attempt) {
            m_path = folder + "/.xml-auswerter-" + QByteArray::number(QRandomGenerator::global()->generate64(), 36)
                + ".tmp";
            m_fd = ::open(m_path.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOCTTY | O_CLOEXEC, mode);
            if (m_fd >= 0 || errno != EEXIST)
                return;
        }
    }
    ~TemporaryFile()
    {
        if (m_fd >= 0)
            ::close(m_fd);
        if (!m_path.isEmpty())
            ::unlink(m_path.constData());
    }
    TemporaryFile(const TemporaryFile &) = delete;
    TemporaryFile &operator=(const TemporaryFile &) = delete;

    int fd() const { return m_fd; }
    const QByteArray &path() const { return m_path; }
    // The descriptor is closed by someone else from now on.
    int release() { return std::exchange(m_fd, -1); }
    // Renamed onto the target: nothing left to remove.
    void keep() { m_path.clear(); }

private:
    QByteArray m_path;
    int m_fd = -1;
};

// Gives the temporary file the earlier file's owner, group and mode; false
// when its owner or group cannot be given, as for a user saving over another
// user's file: the replacement would take the file from its owner.
bool takeOver(int fd, const struct stat &earlier)
{
    struct stat now = {};
    if (::fstat(fd, &now) != 0)
        return false;
    if (now.st_uid != earlier.st_uid || now.st_gid != earlier.st_gid) {
        // A normal user may still give the file one of the user's groups.
        if (::fchown(fd, earlier.st_uid, earlier.st_gid) != 0)
            (void)::fchown(fd, uid_t(-1), earlier.st_gid);
    }
    // After fchown, which clears the set-user-ID and set-group-ID bits.
    (void)::fchmod(fd, earlier.st_mode & 07777);
    return ::fstat(fd, &now) == 0 && now.st_uid == earlier.st_uid && now.st_gid == earlier.st_gid;
}

// Writes the already opened regular file over, from its first byte on.
void writeInPlace(const QString &path, int fd, const std::function<bool(QIODevice &)> &write,
                  const std::function<void()> &beforeWritingInPlace)
{
    if (beforeWritingInPlace) {
        try {
            beforeWritingInPlace();
        } catch (...) {
            ::close(fd);
            throw;
        }
    }
    if (::ftruncate(fd, 0) != 0) {
        const int error = errno;
        ::close(fd);
        cannotCreate(path, error);
    }
    writeAndClose(path, fd, true, write);
}

} // namespace

bool isSameFile(const QString &a, const QString &b)
{
    struct stat first = {};
    struct stat second = {};
    return ::stat(fileNameBytes(a).constData(), &first) == 0 && ::stat(fileNameBytes(b).constData(), &second) == 0
        && first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

void writeFileSafely(const QString &path, const std::function<bool(QIODevice &)> &write,
                     const std::function<void()> &beforeWritingInPlace)
{
    const QByteArray target = resolveLinks(fileNameBytes(path));
    struct stat earlier = {};
    const bool exists = ::stat(target.constData(), &earlier) == 0;
    if (!exists && errno != ENOENT)
        cannotCreate(path, errno); // name too long, a file as folder, no right to look
    if (exists && S_ISDIR(earlier.st_mode))
        cannotCreate(path, EISDIR);

    if (exists && !S_ISREG(earlier.st_mode)) {
        // A device, FIFO or socket takes the listing as it is, as the user
        // asked; a FIFO waits here for its reader like a shell redirection.
        if (beforeWritingInPlace)
            beforeWritingInPlace();
        const int fd = ::open(target.constData(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
        if (fd < 0)
            cannotCreate(path, errno);
        writeAndClose(path, fd, false, write);
        return;
    }

    int earlierFd = -1;
    if (exists) {
        // Opening changes nothing yet, but a read-only file or file system
        // answers here with its reason, where a rename would pass over it.
        earlierFd = ::open(target.constData(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
        if (earlierFd < 0)
            cannotCreate(path, errno);
        // A replacement would split the links, leaving the other names with
        // the old text: a linked file is written in place instead.
        if (earlier.st_nlink > 1)
            return writeInPlace(path, earlierFd, write, beforeWritingInPlace);
    }

    // Until it has the earlier file's owner and mode, no one else may read it.
    TemporaryFile temporary(folderOf(target), exists ? 0600 : 0666);
    if (temporary.fd() < 0) {
        const int error = errno;
        // A folder that takes no new file, around a file that may be written.
        if (exists && (error == EACCES || error == EPERM))
            return writeInPlace(path, earlierFd, write, beforeWritingInPlace);
        if (earlierFd >= 0)
            ::close(earlierFd);
        cannotCreate(path, error);
    }
    if (exists && !takeOver(temporary.fd(), earlier))
        return writeInPlace(path, earlierFd, write, beforeWritingInPlace);
    if (earlierFd >= 0)
        ::close(earlierFd);

    writeAndClose(path, temporary.release(), true, write);
    if (::rename(temporary.path().constData(), target.constData()) != 0)
        cannotCreate(path, errno);
    temporary.keep();
}

#else // Q_OS_WIN

namespace {

// In the system's language.
QString windowsReason(DWORD error)
{
    wchar_t *buffer = nullptr;
    const DWORD size = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error,
        MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT), reinterpret_cast<LPWSTR>(&buffer), 0, nullptr);
    QString reason = size ? QString::fromWCharArray(buffer, int(size)).trimmed() : QString();
    LocalFree(buffer);
    return reason.isEmpty() ? errorNumberReason(error) : reason;
}

// The file's identity and link count, or false when it cannot be opened.
bool fileInformation(const QString &path, BY_HANDLE_FILE_INFORMATION &info)
{
    const HANDLE handle = CreateFileW(reinterpret_cast<const wchar_t *>(QDir::toNativeSeparators(path).utf16()), 0,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                      FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return false;
    const bool ok = GetFileInformationByHandle(handle, &info);
    CloseHandle(handle);
    return ok;
}

} // namespace

bool isSameFile(const QString &a, const QString &b)
{
    BY_HANDLE_FILE_INFORMATION first{};
    BY_HANDLE_FILE_INFORMATION second{};
    return fileInformation(a, first) && fileInformation(b, second)
        && first.dwVolumeSerialNumber == second.dwVolumeSerialNumber && first.nFileIndexHigh == second.nFileIndexHigh
        && first.nFileIndexLow == second.nFileIndexLow;
}

// Windows keeps QSaveFile, with the reason of the system's last error where
// QSaveFile would put its own English sentence.
void writeFileSafely(const QString &path, const std::function<bool(QIODevice &)> &write,
                     const std::function<void()> &beforeWritingInPlace)
{
    const QFileInfo info(path);
    if (info.isDir()) {
        // What the system answers when a folder is opened to be written.
        const HANDLE handle
            = CreateFileW(reinterpret_cast<const wchar_t *>(QDir::toNativeSeparators(path).utf16()), GENERIC_WRITE,
                          FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
        const DWORD error = handle == INVALID_HANDLE_VALUE ? GetLastError() : ERROR_ACCESS_DENIED;
        if (handle != INVALID_HANDLE_VALUE)
            CloseHandle(handle);
        cannotCreate(path, windowsReason(error));
    }
    BY_HANDLE_FILE_INFORMATION earlier{};
    if (info.exists()) {
        // A read-only file answers here with the system's reason.
        const HANDLE handle
            = CreateFileW(reinterpret_cast<const wchar_t *>(QDir::toNativeSeparators(path).utf16()), GENERIC_WRITE,
                          FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING, 0, nullptr);
        if (handle == INVALID_HANDLE_VALUE)
            cannotCreate(path, windowsReason(GetLastError()));
        GetFileInformationByHandle(handle, &earlier);
        CloseHandle(handle);
    }
    if (earlier.nNumberOfLinks > 1) {
        // A replacement would split the hard links: written in place.
        if (beforeWritingInPlace)
            beforeWritingInPlace();
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            cannotCreate(path, windowsReason(GetLastError()));
        if (!write(file) || !file.flush())
            streamWriteFailed();
        return;
    }
    QSaveFile file(path);
    SetLastError(ERROR_SUCCESS);
    bool opened = file.open(QIODevice::WriteOnly);
    if (!opened) {
        // A folder that takes no temporary file: the file itself is written.
        if (beforeWritingInPlace)
            beforeWritingInPlace();
        file.setDirectWriteFallback(true);
        SetLastError(ERROR_SUCCESS);
        opened = file.open(QIODevice::WriteOnly);
    }
    if (!opened) {
        const DWORD error = GetLastError();
        cannotCreate(path, error != ERROR_SUCCESS ? windowsReason(error) : file.errorString());
    }
    if (!write(file) || !file.commit())
        streamWriteFailed();
}

#endif

} // namespace xa
