// The save's file layer: replacing a file through a temporary file, or
// writing it in place after reserving room, on POSIX systems and Windows.

#include "engine/savetarget.h"

#include "engine/errors.h"
#include "engine/filenames.h"
#include "engine/internal/descriptorwrite.h"
#include "engine/internal/systemreason.h"
#include "engine/messages.h"

#include <QRandomGenerator>

#include <algorithm>
#include <optional>
#include <utility>

#ifdef Q_OS_WIN
#include <QDir>
#include <QFileInfo>
#include <qt_windows.h>
#else
#include <atomic>
#include <cerrno>
#include <csignal>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <mutex>
#include <pthread.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace xa {

namespace {

[[noreturn]] void cannotCreate(const QString &path, unsigned long error)
{
    throw SaveError(cannotCreateMessage(path, systemReason(error)));
}

// A write that took no byte at all leaves nothing of the file: it could not
// be created, for the system's reason (a full disk, /dev/full).
[[noreturn]] void writeFailed(const QString &path, qint64 written, unsigned long error)
{
    if (written == 0 && error != 0)
        cannotCreate(path, error);
    throw SaveError(kStreamWriteError.toString());
}

// The temporary file's name: hidden, and in a pattern that a later save
// recognises.
constexpr char kTemporaryPrefix[] = ".xml-auswerter-";
constexpr char kTemporarySuffix[] = ".tmp";

QByteArray temporaryFileName()
{
    return kTemporaryPrefix + QByteArray::number(QRandomGenerator::global()->generate64(), 36) + kTemporarySuffix;
}

} // namespace

#ifndef Q_OS_WIN

// A small POSIX layer instead of QSaveFile: QSaveFile replaces a device or a
// FIFO by a regular file, gives a root-made replacement to root, splits hard
// links, leaves its temporary file behind when the program is ended, and its
// errors lose errno for English sentences of its own.

namespace {

QByteArray temporaryPath(const QByteArray &folder)
{
    return folder + '/' + temporaryFileName();
}

QByteArray folderOf(const QByteArray &path)
{
    const qsizetype slash = path.lastIndexOf('/');
    return slash < 0 ? QByteArrayLiteral(".") : slash == 0 ? QByteArrayLiteral("/") : path.left(slash);
}

// Closes a descriptor when it goes out of scope.
class Descriptor
{
public:
    explicit Descriptor(int fd) : m_fd(fd) {}
    ~Descriptor()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    Descriptor(const Descriptor &) = delete;
    Descriptor &operator=(const Descriptor &) = delete;
    int get() const { return m_fd; }
    void reset(int fd)
    {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = fd;
    }
    // Closed by the caller from now on.
    int release() { return std::exchange(m_fd, -1); }

private:
    int m_fd;
};

// Writes straight to a file descriptor and keeps the errno of a failed
// write; after a failure it takes no more bytes.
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
        const qint64 done = m_error == 0 ? writeToDescriptor(m_fd, data, size, m_error) : 0;
        m_written += done;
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
    PipeSignalHeld(const PipeSignalHeld &) = delete;
    PipeSignalHeld &operator=(const PipeSignalHeld &) = delete;

private:
    sigset_t m_saved{};
    bool m_wasPending = false;
};

// The named temporary files that exist right now, which the signals that
// end a program remove before it ends. Fixed slots, so that the handler
// needs neither lock nor memory.
std::atomic<const char *> g_removedOnSignal[8];
static_assert(std::atomic<const char *>::is_always_lock_free);

constexpr int kEndingSignals[] = {SIGINT, SIGTERM, SIGHUP};

void removeAndEnd(int signal)
{
    const int savedErrno = errno;
    for (auto &slot : g_removedOnSignal) {
        if (const char *name = slot.load())
            ::unlink(name);
    }
    // Then the signal ends the program as it would have: blocked while this
    // runs, it arrives again as soon as this returns.
    struct sigaction fallback = {};
    fallback.sa_handler = SIG_DFL;
    sigemptyset(&fallback.sa_mask);
    ::sigaction(signal, &fallback, nullptr);
    ::raise(signal);
    errno = savedErrno;
}

// Only where the signal would end the program anyway: one that is ignored,
// as under nohup, or handled by the program stays so.
void removeOnEndingSignals()
{
    static std::once_flag once;
    std::call_once(once, [] {
        for (const int signal : kEndingSignals) {
            struct sigaction current = {};
            if (::sigaction(signal, nullptr, &current) != 0 || (current.sa_flags & SA_SIGINFO) != 0
                || current.sa_handler != SIG_DFL)
                continue;
            struct sigaction action = {};
            action.sa_handler = removeAndEnd;
            sigemptyset(&action.sa_mask);
            for (const int other : kEndingSignals)
                sigaddset(&action.sa_mask, other);
            ::sigaction(signal, &action, nullptr);
        }
    });
}

// Holds back the ending signals in this thread while it lives.
class EndingSignalsHeld
{
public:
    EndingSignalsHeld()
    {
        sigset_t ending;
        sigemptyset(&ending);
        for (const int signal : kEndingSignals)
            sigaddset(&ending, signal);
        pthread_sigmask(SIG_BLOCK, &ending, &m_saved);
    }
    ~EndingSignalsHeld()
    {
        const int savedErrno = errno;
        pthread_sigmask(SIG_SETMASK, &m_saved, nullptr);
        errno = savedErrno;
    }
    EndingSignalsHeld(const EndingSignalsHeld &) = delete;
    EndingSignalsHeld &operator=(const EndingSignalsHeld &) = delete;

private:
    sigset_t m_saved{};
};

bool sameFile(const struct stat &a, const struct stat &b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Removes the temporary files that an earlier save into folder left when its
// program was killed: those whose lock no one holds any more.
void removeAbandonedTemporaries(const QByteArray &folder)
{
    DIR *dir = ::opendir(folder.constData());
    if (!dir)
        return;
    const int dirFd = ::dirfd(dir);
    while (const dirent *entry = ::readdir(dir)) {
        const QByteArray name(entry->d_name);
        if (!name.startsWith(kTemporaryPrefix) || !name.endsWith(kTemporarySuffix))
            continue;
        const Descriptor file(
            ::openat(dirFd, entry->d_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
        struct stat opened = {};
        struct stat named = {};
        if (file.get() >= 0 && ::fstat(file.get(), &opened) == 0 && S_ISREG(opened.st_mode)
            && ::flock(file.get(), LOCK_EX | LOCK_NB) == 0
            && ::fstatat(dirFd, entry->d_name, &named, AT_SYMLINK_NOFOLLOW) == 0 && sameFile(opened, named))
            ::unlinkat(dirFd, entry->d_name, 0);
    }
    ::closedir(dir);
}

// The temporary file a save writes before it replaces the target. Where the
// file system has them, a file without a name (O_TMPFILE) that gets one only
// for the rename; else a named one. A named one is locked while it lives, so
// that a later save can tell it from one a killed program left behind, and
// removed by the signals that end the program.
class TemporaryFile
{
public:
    TemporaryFile() = default;
    ~TemporaryFile() { abandon(); }
    TemporaryFile(const TemporaryFile &) = delete;
    TemporaryFile &operator=(const TemporaryFile &) = delete;

    // False, with errno set, when none can be made in folder.
    bool create(const QByteArray &folder, mode_t mode)
    {
        m_folder = folder;
        removeAbandonedTemporaries(folder);
#ifdef O_TMPFILE
        // The name comes through /proc when the file is linked.
        if (::access("/proc/self/fd", X_OK) == 0) {
            m_fd = ::open(folder.constData(), O_TMPFILE | O_WRONLY | O_CLOEXEC, mode);
            if (m_fd >= 0) {
                // The lock goes with the file to its name.
                (void)::flock(m_fd, LOCK_EX);
                return true;
            }
            if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)
                return false;
        }
#endif
        return createNamed(mode);
    }

    int fd() const
    {
        return m_fd;
    }

    // Puts the file in target's place: 0, or the errno of the failure.
    int replace(const QByteArray &target)
    {
        if (m_name.isEmpty()) {
            // Named only for the moment before the rename, but named.
            removeOnEndingSignals();
            const QByteArray self = "/proc/self/fd/" + QByteArray::number(m_fd);
            for (int attempt = 0;; ++attempt) {
                setName(temporaryPath(m_folder));
                if (::linkat(AT_FDCWD, self.constData(), AT_FDCWD, m_name.constData(), AT_SYMLINK_FOLLOW) == 0)
                    break;
                const int error = errno;
                dropName();
                if (error != EEXIST || attempt == 100)
                    return error;
            }
        }
        if (::rename(m_name.constData(), target.constData()) != 0)
            return errno;
        dropName();
        return 0;
    }

    // Removes the file, if it is still there, and closes it.
    void abandon()
    {
        if (!m_name.isEmpty()) {
            ::unlink(m_name.constData());
            dropName();
        }
        if (m_fd >= 0)
            ::close(std::exchange(m_fd, -1));
    }

private:
    bool createNamed(mode_t mode)
    {
        removeOnEndingSignals();
        for (int attempt = 0; attempt < 100; ++attempt) {
            const QByteArray path = temporaryPath(m_folder);
            {
                // A signal between the two goes to this thread once the
                // handler knows the name.
                const EndingSignalsHeld held;
                m_fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOCTTY | O_CLOEXEC, mode);
                if (m_fd >= 0)
                    setName(path);
            }
            if (m_fd < 0) {
                if (errno == EEXIST)
                    continue;
                return false;
            }
            while (::flock(m_fd, LOCK_EX) != 0 && errno == EINTR) {}
            // A save that cleaned the folder before the lock was taken has
            // taken the name, too.
            struct stat opened = {};
            struct stat named = {};
            if (::fstat(m_fd, &opened) == 0 && ::lstat(path.constData(), &named) == 0 && sameFile(opened, named))
                return true;
            dropName();
            ::close(std::exchange(m_fd, -1));
        }
        errno = EEXIST;
        return false;
    }

    void setName(QByteArray name)
    {
        m_name = std::move(name);
        for (int i = 0; i < int(std::size(g_removedOnSignal)); ++i) {
            const char *free = nullptr;
            if (g_removedOnSignal[i].compare_exchange_strong(free, m_name.constData())) {
                m_slot = i;
                return;
            }
        }
    }

    void dropName()
    {
        if (m_slot >= 0)
            g_removedOnSignal[std::exchange(m_slot, -1)].store(nullptr);
        m_name.clear();
    }

    QByteArray m_folder;
    QByteArray m_name; // empty while the file has none
    int m_slot = -1; // in g_removedOnSignal
    int m_fd = -1;
};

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

// Makes room for size bytes in the file before the first of them is
// written, so that a full disk or a file size limit stops the save while
// the earlier file is whole: 0, or the errno of the failure.
int reserve(int fd, qint64 size)
{
    struct stat before = {};
    if (::fstat(fd, &before) != 0)
        return errno;
    if (size == 0)
        return 0;
    int error;
    while ((error = ::posix_fallocate(fd, 0, off_t(size))) == EINTR) {}
    if (error == 0)
        return 0;
    // Where the file system lacks the call, the C library writes a zero into
    // each block that reads as zero; failing, it may have made the file
    // longer, but never changed a byte of it.
    struct stat after = {};
    if (::fstat(fd, &after) == 0 && after.st_size > before.st_size)
        (void)::ftruncate(fd, before.st_size);
    // That fallback reads the file, which a file the user may only write
    // does not allow.
    return error == EBADF ? EOPNOTSUPP : error;
}

} // namespace

bool isSameFile(const QString &a, const QString &b)
{
    struct stat first = {};
    struct stat second = {};
    return ::stat(fileNameBytes(a).constData(), &first) == 0 && ::stat(fileNameBytes(b).constData(), &second) == 0
        && sameFile(first, second);
}

struct SaveTarget::Private
{
    enum class Way { Replace, InPlace, Device };

    QString path;
    QByteArray target; // the file at the end of any symbolic links
    Way way = Way::Replace;
    Descriptor file{-1}; // in place: the file itself
    TemporaryFile temporary;
    std::optional<DescriptorDevice> device; // on the temporary file
};

SaveTarget::SaveTarget(const QString &path) : d(std::make_unique<Private>())
{
    using Way = Private::Way;
    d->path = path;
    d->target = resolveLinks(fileNameBytes(path));
    struct stat earlier = {};
    const bool exists = ::stat(d->target.constData(), &earlier) == 0;
    if (!exists && errno != ENOENT)
        cannotCreate(path, errno); // name too long, a file as folder, no right to look
    if (exists && S_ISDIR(earlier.st_mode))
        cannotCreate(path, EISDIR);

    if (exists && !S_ISREG(earlier.st_mode)) {
        // A device, FIFO or socket takes the listing as it is, as the user
        // asked; a FIFO waits for its reader like a shell redirection.
        d->way = Way::Device;
        return;
    }
    if (exists) {
        // Opening changes nothing yet, but a read-only file or file system
        // answers here with its reason, where a rename would pass over it.
        // For reading too, where allowed: the C library's way of reserving
        // room reads the file.
        const int flags = O_NOCTTY | O_CLOEXEC;
        d->file.reset(::open(d->target.constData(), O_RDWR | flags));
        if (d->file.get() < 0 && errno == EACCES)
            d->file.reset(::open(d->target.constData(), O_WRONLY | flags));
        if (d->file.get() < 0)
            cannotCreate(path, errno);
        // A replacement would split the links, leaving the other names with
        // the old text.
        if (earlier.st_nlink > 1) {
            d->way = Way::InPlace;
            return;
        }
    }

    // Until it has the earlier file's owner and mode, no one else may read it.
    if (!d->temporary.create(folderOf(d->target), exists ? 0600 : 0666)) {
        const int error = errno;
        // A folder that takes no new file, around a file that may be written.
        if (exists && (error == EACCES || error == EPERM)) {
            d->way = Way::InPlace;
            return;
        }
        cannotCreate(path, error);
    }
    if (exists && !takeOver(d->temporary.fd(), earlier)) {
        d->temporary.abandon();
        d->way = Way::InPlace;
        return;
    }
    d->file.reset(-1);
    d->device.emplace(d->temporary.fd());
}

SaveTarget::~SaveTarget() = default;

bool SaveTarget::inPlace() const
{
    return d->way != Private::Way::Replace;
}

QIODevice &SaveTarget::device()
{
    Q_ASSERT(d->device);
    return *d->device;
}

void SaveTarget::commit()
{
    Q_ASSERT(d->device);
    int error = d->device->error();
    // Synced like QSaveFile, so the rename never publishes an empty file
    // after a crash.
    if (error == 0 && ::fsync(d->temporary.fd()) != 0 && errno != EINVAL)
        error = errno;
    if (error != 0) {
        d->temporary.abandon();
        writeFailed(d->path, d->device->written(), error);
    }
    error = d->temporary.replace(d->target);
    d->temporary.abandon();
    if (error != 0)
        cannotCreate(d->path, error);
}

void SaveTarget::writeInPlace(HeldBytes &held)
{
    const bool regular = d->way == Private::Way::InPlace;
    Q_ASSERT(regular || d->way == Private::Way::Device);
    Descriptor file(regular ? d->file.release() : ::open(d->target.constData(), O_WRONLY | O_NOCTTY | O_CLOEXEC));
    if (file.get() < 0)
        cannotCreate(d->path, errno);
    const qint64 size = held.heldSize();
    if (regular) {
        if (const int error = reserve(file.get(), size))
            cannotCreate(d->path, error);
    }
    DescriptorDevice device(file.get());
    bool ok;
    {
        const PipeSignalHeld pipeSignal;
        ok = held.writeTo(device);
    }
    int error = device.error();
    // Cut last, once the new bytes are all there.
    if (ok && regular && ::ftruncate(file.get(), off_t(size)) != 0) {
        ok = false;
        error = errno;
    }
    if (ok && regular && ::fsync(file.get()) != 0 && errno != EINVAL) {
        ok = false;
        error = errno;
    }
    if (::close(file.release()) != 0 && ok && errno != EINTR) {
        ok = false;
        error = errno;
    }
    if (!ok)
        writeFailed(d->path, device.written(), error);
}

#else // Q_OS_WIN

// Windows keeps to what QSaveFile does, with the reason of the system's last
// error where QSaveFile would put its own English sentence, and with a
// temporary file that the system removes whatever ends the program.

namespace {

const wchar_t *wide(const QString &name)
{
    return reinterpret_cast<const wchar_t *>(name.utf16());
}

// Writes straight to a file handle and keeps the system's error of a failed
// write; after a failure it takes no more bytes.
class HandleDevice : public QIODevice
{
public:
    explicit HandleDevice(HANDLE file) : m_file(file) { open(QIODevice::WriteOnly | QIODevice::Unbuffered); }
    unsigned long error() const { return m_error; }
    qint64 written() const { return m_written; }

protected:
    qint64 readData(char *, qint64) override { return -1; }
    qint64 writeData(const char *data, qint64 size) override
    {
        qint64 done = 0;
        while (done < size && m_error == 0) {
            const DWORD chunk = DWORD(std::min<qint64>(size - done, qint64(1) << 30));
            DWORD n = 0;
            if (!WriteFile(m_file, data + done, chunk, &n, nullptr) || n == 0) {
                m_error = GetLastError();
                if (m_error == ERROR_SUCCESS)
                    m_error = ERROR_WRITE_FAULT;
                break;
            }
            done += n;
            m_written += n;
        }
        return done > 0 ? done : -1;
    }

private:
    HANDLE m_file;
    unsigned long m_error = 0;
    qint64 m_written = 0;
};

// While a file is marked, the system deletes it as its handle closes, also
// when the program is ended from outside.
bool markForDeletion(HANDLE file, bool deleted)
{
    FILE_DISPOSITION_INFO disposition{};
    disposition.DeleteFile = deleted;
    return SetFileInformationByHandle(file, FileDispositionInfo, &disposition, sizeof disposition);
}

// The file's identity and link count, or false when it cannot be opened.
bool fileInformation(const QString &path, BY_HANDLE_FILE_INFORMATION &info)
{
    const HANDLE handle
        = CreateFileW(wide(QDir::toNativeSeparators(path)), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                      nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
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

struct SaveTarget::Private
{
    QString path;
    QString native; // the file's full name
    HANDLE file = INVALID_HANDLE_VALUE; // in place the file itself, else the temporary file
    QString temporary; // the temporary file's full name; empty in place
    bool marked = false; // the temporary file goes when its handle closes
    std::optional<HandleDevice> device;

    ~Private()
    {
        if (file != INVALID_HANDLE_VALUE)
            CloseHandle(file);
        if (!temporary.isEmpty() && !marked)
            DeleteFileW(wide(temporary));
    }
};

SaveTarget::SaveTarget(const QString &path) : d(std::make_unique<Private>())
{
    d->path = path;
    const QFileInfo info(path);
    d->native = QDir::toNativeSeparators(info.absoluteFilePath());
    if (info.isDir()) {
        // What the system answers when a folder is opened to be written.
        const HANDLE handle = CreateFileW(wide(d->native), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                          OPEN_EXISTING, 0, nullptr);
        const DWORD error = handle == INVALID_HANDLE_VALUE ? GetLastError() : ERROR_ACCESS_DENIED;
        if (handle != INVALID_HANDLE_VALUE)
            CloseHandle(handle);
        cannotCreate(path, error);
    }
    if (info.exists()) {
        // A read-only file answers here with the system's reason.
        d->file = CreateFileW(wide(d->native), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, 0, nullptr);
        if (d->file == INVALID_HANDLE_VALUE)
            cannotCreate(path, GetLastError());
        // A replacement would split the hard links.
        BY_HANDLE_FILE_INFORMATION earlier{};
        if (GetFileInformationByHandle(d->file, &earlier) && earlier.nNumberOfLinks > 1)
            return;
    }
    HANDLE temporary = INVALID_HANDLE_VALUE;
    DWORD error = ERROR_FILE_EXISTS;
    QString name;
    for (int attempt = 0; attempt < 100 && error == ERROR_FILE_EXISTS; ++attempt) {
        name = QDir::toNativeSeparators(info.absolutePath() + u'/' + QString::fromLatin1(temporaryFileName()));
        temporary
            = CreateFileW(wide(name), GENERIC_WRITE | DELETE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        error = temporary == INVALID_HANDLE_VALUE ? GetLastError() : ERROR_SUCCESS;
    }
    if (temporary == INVALID_HANDLE_VALUE) {
        // A folder that takes no new file, around a file that may be written.
        if (d->file != INVALID_HANDLE_VALUE && error == ERROR_ACCESS_DENIED)
            return;
        cannotCreate(path, error);
    }
    if (d->file != INVALID_HANDLE_VALUE)
        CloseHandle(d->file);
    d->file = temporary;
    d->temporary = name;
    d->marked = markForDeletion(temporary, true);
    d->device.emplace(temporary);
}

SaveTarget::~SaveTarget() = default;

bool SaveTarget::inPlace() const
{
    return d->temporary.isEmpty();
}

QIODevice &SaveTarget::device()
{
    Q_ASSERT(d->device);
    return *d->device;
}

void SaveTarget::commit()
{
    Q_ASSERT(d->device);
    unsigned long error = d->device->error();
    if (error == ERROR_SUCCESS && !FlushFileBuffers(d->file))
        error = GetLastError();
    if (error != ERROR_SUCCESS)
        writeFailed(d->path, d->device->written(), error);
    // Unmarked only now, so that it cannot stay behind before.
    if (d->marked && !markForDeletion(d->file, false))
        cannotCreate(d->path, GetLastError());
    d->marked = false;
    CloseHandle(std::exchange(d->file, INVALID_HANDLE_VALUE));
    if (!MoveFileExW(wide(d->temporary), wide(d->native), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        cannotCreate(d->path, GetLastError());
    d->temporary.clear();
}

void SaveTarget::writeInPlace(HeldBytes &held)
{
    Q_ASSERT(d->temporary.isEmpty());
    const HANDLE file = d->file;
    LARGE_INTEGER size{};
    size.QuadPart = held.heldSize();
    LARGE_INTEGER before{};
    if (!GetFileSizeEx(file, &before))
        cannotCreate(d->path, GetLastError());
    // Room for the new bytes before the first is written, so that a full
    // disk stops the save while the earlier file is whole.
    if (size.QuadPart > before.QuadPart) {
        FILE_ALLOCATION_INFO allocation{};
        allocation.AllocationSize = size;
        if (!SetFileInformationByHandle(file, FileAllocationInfo, &allocation, sizeof allocation))
            cannotCreate(d->path, GetLastError());
    }
    HandleDevice device(file);
    bool ok = held.writeTo(device);
    unsigned long error = device.error();
    // Cut last, once the new bytes are all there.
    FILE_END_OF_FILE_INFO end{};
    end.EndOfFile = size;
    if (ok && !SetFileInformationByHandle(file, FileEndOfFileInfo, &end, sizeof end)) {
        ok = false;
        error = GetLastError();
    }
    if (ok && !FlushFileBuffers(file)) {
        ok = false;
        error = GetLastError();
    }
    if (!ok)
        writeFailed(d->path, device.written(), error);
}

#endif

} // namespace xa
