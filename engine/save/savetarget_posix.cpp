// The save's file layer on POSIX systems: the kernel opens the target, the
// save works from that descriptor, replaces a file through a temporary file
// that takes its rights with libacl and libattr, or writes it in place under
// a lock.
//
// Not QSaveFile: it replaces a device or a FIFO by a regular file, gives a
// root-made replacement to root, splits hard links, drops ACLs and extended
// attributes, and its errors lose errno for English sentences of its own.

#include "save/savetarget.h"

#include "engine/errors.h"
#include "engine/filenames.h"
#include "engine/messages.h"
#include "save/filewritedevice.h"
#include "save/temporaryfile.h"

#include <acl/libacl.h>
#include <attr/libattr.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <ctime>
#include <fcntl.h>
#include <optional>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace xa {

using namespace savetarget_detail;

namespace {

// Closes a descriptor when it goes out of scope.
class Descriptor
{
public:
    explicit Descriptor(int fd = -1) : m_fd(fd) {}
    ~Descriptor() { reset(); }
    Descriptor(const Descriptor &) = delete;
    Descriptor &operator=(const Descriptor &) = delete;
    int get() const { return m_fd; }
    void reset(int fd = -1)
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

// While it lives, a reader of a FIFO or socket that goes away makes the write
// fail with EPIPE instead of ending the program with SIGPIPE.
class PipeSignalHeld
{
public:
    PipeSignalHeld()
    {
        sigemptyset(&m_pipe);
        sigaddset(&m_pipe, SIGPIPE);
        sigset_t pending;
        sigpending(&pending);
        m_wasPending = sigismember(&pending, SIGPIPE) == 1;
        pthread_sigmask(SIG_BLOCK, &m_pipe, &m_saved);
    }
    ~PipeSignalHeld()
    {
        if (!m_wasPending) {
            // Takes the signal this write raised, if any, before unblocking.
            const timespec now{0, 0};
            while (sigtimedwait(&m_pipe, nullptr, &now) == SIGPIPE) {}
        }
        pthread_sigmask(SIG_SETMASK, &m_saved, nullptr);
    }
    PipeSignalHeld(const PipeSignalHeld &) = delete;
    PipeSignalHeld &operator=(const PipeSignalHeld &) = delete;

private:
    sigset_t m_pipe{};
    sigset_t m_saved{};
    bool m_wasPending = false;
};

bool sameFile(const struct stat &a, const struct stat &b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Opens the file that pathFd stands for anew, with flags: through /proc, so
// that the path is not looked up again, or by path where there is no /proc.
int reopen(int pathFd, const QByteArray &path, int flags)
{
    const QByteArray self = "/proc/self/fd/" + QByteArray::number(pathFd);
    const int fd = ::open(self.constData(), flags | O_CLOEXEC);
    if (fd >= 0 || errno != ENOENT || ::access("/proc/self/fd", X_OK) == 0)
        return fd;
    return ::open(path.constData(), flags | O_CLOEXEC);
}

// The number of one of the program's own open descriptors that path names
// (/dev/stdout, /dev/stderr, /dev/fd/N, /proc/self/fd/N, /proc/PID/fd/N of
// this process), or -1. Opening such a name would start a new file with its
// own offset, where the user meant the descriptor.
int ownDescriptor(const QByteArray &path)
{
    int number = path == "/dev/stdout" ? STDOUT_FILENO : path == "/dev/stderr" ? STDERR_FILENO : -1;
    const QByteArray pid = "/proc/" + QByteArray::number(::getpid()) + "/fd/";
    for (const QByteArray &prefix : {QByteArray("/dev/fd/"), QByteArray("/proc/self/fd/"), pid}) {
        const QByteArray digits = path.startsWith(prefix) ? path.mid(prefix.size()) : QByteArray();
        bool ok = false;
        const int value = digits.toInt(&ok);
        if (ok && std::all_of(digits.cbegin(), digits.cend(), [](char c) { return c >= '0' && c <= '9'; }))
            number = value;
    }
    return number >= 0 && ::fcntl(number, F_GETFL) != -1 ? number : -1;
}

QByteArray folderOf(const QByteArray &path)
{
    const qsizetype slash = path.lastIndexOf('/');
    return slash < 0 ? QByteArrayLiteral(".") : slash == 0 ? QByteArrayLiteral("/") : path.left(slash);
}

QByteArray nameOf(const QByteArray &path)
{
    return path.mid(path.lastIndexOf('/') + 1);
}

// Where the open file stands: its folder, opened, and its name there, so that
// a rename replaces exactly it. The path's own folder and name where they
// name the file; behind a symbolic link, what the kernel says of the
// descriptor. False when neither holds, as for a file that has moved.
bool locate(int fd, const QByteArray &path, Descriptor &folder, QByteArray &name)
{
    struct stat opened = {};
    if (::fstat(fd, &opened) != 0 || opened.st_nlink == 0)
        return false;
    QByteArray candidates[2] = {path, {}};
    QByteArray real(4096, Qt::Uninitialized);
    const QByteArray self = "/proc/self/fd/" + QByteArray::number(fd);
    const ssize_t n = ::readlink(self.constData(), real.data(), size_t(real.size()));
    if (n > 0 && n < real.size() && real.startsWith('/'))
        candidates[1] = real.left(n);
    for (const QByteArray &candidate : candidates) {
        if (candidate.isEmpty())
            continue;
        folder.reset(::open(folderOf(candidate).constData(), O_PATH | O_DIRECTORY | O_CLOEXEC));
        name = nameOf(candidate);
        struct stat entry = {};
        if (folder.get() >= 0 && !name.isEmpty()
            && ::fstatat(folder.get(), name.constData(), &entry, AT_SYMLINK_NOFOLLOW) == 0 && sameFile(entry, opened))
            return true;
    }
    folder.reset();
    return false;
}

// Gives the temporary file what the earlier file has: owner and group, then
// mode and ACLs, then extended attributes, with the libraries that coreutils
// uses for it. False when any of it cannot be kept, as for a user saving
// over another user's file, or on a file system without ACLs.
bool takeOver(int earlier, int replacement)
{
    struct stat was = {};
    struct stat now = {};
    if (::fstat(earlier, &was) != 0 || ::fstat(replacement, &now) != 0)
        return false;
    if ((now.st_uid != was.st_uid || now.st_gid != was.st_gid) && ::fchown(replacement, was.st_uid, was.st_gid) != 0)
        return false;
    if (::perm_copy_fd(nullptr, earlier, nullptr, replacement, nullptr) != 0
        || ::attr_copy_fd(nullptr, earlier, nullptr, replacement, nullptr, nullptr) != 0)
        return false;
    // After fchown, which clears them, and where an ACL copy leaves them out.
    return (was.st_mode & 07000) == 0 || ::fchmod(replacement, was.st_mode & 07777) == 0;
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

bool isSameFile(int descriptor, const QString &path)
{
    struct stat first = {};
    struct stat second = {};
    return ::fstat(descriptor, &first) == 0 && ::stat(fileNameBytes(path).constData(), &second) == 0
        && sameFile(first, second);
}

struct SaveTarget::Private
{
    enum class Way { Replace, InPlace, Device, Own };

    QString path;
    QByteArray bytes; // the path as the system reads it
    Waiting waiting;
    Way way = Way::Replace;
    Descriptor file; // what the kernel opened: for Device only its place (O_PATH)
    Descriptor folder; // Replace: the folder the file stands in
    QByteArray name; // Replace: its name there
    std::optional<struct stat> made; // the file the save made through a dangling link
    TemporaryFile temporary; // Replace: the listing, until it takes name's place

    ~Private()
    {
        // A file made for this save goes again, unless the listing took its place.
        struct stat entry = {};
        if (made && folder.get() >= 0 && ::fstatat(folder.get(), name.constData(), &entry, AT_SYMLINK_NOFOLLOW) == 0
            && sameFile(entry, *made))
            ::unlinkat(folder.get(), name.constData(), 0);
    }

    // Opens the existing regular file for writing, as a shell redirection
    // does (O_CREAT, so that the kernel's protection of files in sticky
    // folders applies). For reading too, where allowed: the C library's way
    // of reserving room reads the file.
    int openRegular() const
    {
        const int flags = O_CREAT | O_NOCTTY | O_NONBLOCK | O_CLOEXEC;
        int fd = ::open(bytes.constData(), O_RDWR | flags, 0666);
        if (fd < 0 && errno == EACCES)
            fd = ::open(bytes.constData(), O_WRONLY | flags, 0666);
        return fd;
    }
};

SaveTarget::SaveTarget(const QString &path, Waiting waiting) : d(std::make_unique<Private>())
{
    using Way = Private::Way;
    d->path = path;
    d->bytes = fileNameBytes(path);
    d->waiting = waiting;

    if (const int own = ownDescriptor(d->bytes); own >= 0) {
        d->file.reset(::fcntl(own, F_DUPFD_CLOEXEC, 0));
        if (d->file.get() < 0)
            cannotCreate(path, errno);
        if ((::fcntl(own, F_GETFL) & O_ACCMODE) == O_RDONLY)
            cannotCreate(path, EBADF);
        d->way = Way::Own;
        return;
    }

    Descriptor probe(::open(d->bytes.constData(), O_PATH | O_CLOEXEC));
    struct stat earlier = {};
    if (probe.get() >= 0) {
        if (::fstat(probe.get(), &earlier) != 0)
            cannotCreate(path, errno);
        if (S_ISDIR(earlier.st_mode))
            cannotCreate(path, EISDIR);
        if (!S_ISREG(earlier.st_mode)) {
            // A device, FIFO or socket takes the listing as it is, as the
            // user asked; it is opened to be written only then.
            d->file.reset(probe.release());
            d->way = Way::Device;
            return;
        }
        d->file.reset(d->openRegular());
        if (d->file.get() < 0)
            cannotCreate(path, errno);
    } else if (errno == ENOENT) {
        // A new name; or a link that points nowhere yet, through which the
        // kernel makes the file, so that the link stays a link.
        Descriptor folder(::open(folderOf(d->bytes).constData(), O_PATH | O_DIRECTORY | O_CLOEXEC));
        if (folder.get() < 0)
            cannotCreate(path, errno);
        struct stat entry = {};
        if (::fstatat(folder.get(), nameOf(d->bytes).constData(), &entry, AT_SYMLINK_NOFOLLOW) == 0
            && S_ISLNK(entry.st_mode)) {
            d->file.reset(::open(d->bytes.constData(), O_RDWR | O_CREAT | O_EXCL | O_NOCTTY | O_CLOEXEC, 0666));
            if (d->file.get() < 0 && errno == EEXIST)
                d->file.reset(d->openRegular());
            if (d->file.get() < 0)
                cannotCreate(path, errno);
            if (::fstat(d->file.get(), &earlier) == 0 && earlier.st_size == 0)
                d->made = earlier;
        } else {
            d->folder.reset(folder.release());
            d->name = nameOf(d->bytes);
        }
    } else {
        cannotCreate(path, errno); // name too long, a file as folder, no right to look, a protected link
    }

    const bool exists = d->file.get() >= 0;
    // A replacement would split the links, leaving the other names with the
    // old text; a file that cannot be found in its folder cannot be replaced.
    if (exists && (earlier.st_nlink > 1 || !locate(d->file.get(), d->bytes, d->folder, d->name))) {
        d->way = Way::InPlace;
        return;
    }
    // Until it has the earlier file's owner and rights, no one else may read it.
    if (const unsigned long error = d->temporary.createBeside(d->folder.get(), exists)) {
        // A folder that takes no new file, around a file that may be written.
        if (exists && (error == EACCES || error == EPERM)) {
            d->way = Way::InPlace;
            return;
        }
        cannotCreate(path, error);
    }
    if (exists && !takeOver(d->file.get(), d->temporary.file())) {
        d->temporary.abandon();
        d->way = Way::InPlace;
    }
}

SaveTarget::~SaveTarget() = default;

bool SaveTarget::inPlace() const
{
    return d->way != Private::Way::Replace;
}

QIODevice &SaveTarget::device()
{
    return d->temporary.device();
}

void SaveTarget::commit()
{
    commitTemporary(d->temporary, d->path, d->name);
    d->made.reset();
}

void SaveTarget::writeInPlace(HeldBytes &held)
{
    using Way = Private::Way;
    Q_ASSERT(d->way != Way::Replace);
    const bool regular = d->way == Way::InPlace;
    Descriptor file(d->way == Way::Device ? -1 : d->file.release());
    if (d->way == Way::Device) {
        // A FIFO waits for its reader, like a shell redirection, or only a
        // few seconds.
        struct stat info = {};
        const bool fifo = ::fstat(d->file.get(), &info) == 0 && S_ISFIFO(info.st_mode);
        const bool nonBlocking = fifo && d->waiting == Waiting::AFewSeconds;
        const int error = patiently(d->waiting, fifo ? ENXIO : 0, [&] {
            file.reset(reopen(d->file.get(), d->bytes, O_WRONLY | O_NOCTTY | (nonBlocking ? O_NONBLOCK : 0)));
            return file.get() < 0 ? errno : 0;
        });
        if (fifo && error == ENXIO)
            throw SaveError(cannotCreateMessage(d->path, kNoReaderReason.toString()));
        if (error != 0)
            cannotCreate(d->path, error);
        if (nonBlocking)
            (void)::fcntl(file.get(), F_SETFL, ::fcntl(file.get(), F_GETFL) & ~O_NONBLOCK);
    }
    const qint64 size = held.heldSize();
    if (regular) {
        // One save at a time: another waits, rather than mixing two listings.
        const int busy = patiently(d->waiting, EWOULDBLOCK, [&] {
            while (::flock(file.get(), LOCK_EX | LOCK_NB) != 0) {
                if (errno != EINTR)
                    return errno;
            }
            return 0;
        });
        if (busy == EWOULDBLOCK)
            throw SaveError(cannotCreateMessage(d->path, kSavedElsewhereReason.toString()));
        if (const int error = busy != 0 ? busy : reserve(file.get(), size))
            cannotCreate(d->path, error);
        (void)::fcntl(file.get(), F_SETFL, ::fcntl(file.get(), F_GETFL) & ~O_NONBLOCK);
    }
    FileWriteDevice device(file.get());
    bool ok;
    {
        const PipeSignalHeld pipeSignal;
        ok = held.writeTo(device);
    }
    int error = int(device.error());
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
    d->made.reset();
}

} // namespace xa
