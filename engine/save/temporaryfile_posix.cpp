// Temporary files on POSIX systems: O_TMPFILE where the file system has it,
// else a unique name made as mkstemp makes one, kept in fixed slots that a
// signal handler can read.

#include "save/temporaryfile.h"

#include "engine/filenames.h"
#include "engine/listingsave.h"

#include <QDir>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>
#include <utility>

namespace xa {

// The named temporary files that exist right now, for a signal handler to
// remove: fixed slots, so that it needs neither lock nor memory.
struct NamedSlot
{
    std::atomic<bool> taken{false};
    std::atomic<bool> named{false};
    int folder = -1;
    char name[48] = {};
};

namespace {

NamedSlot g_named[8];
static_assert(std::atomic<bool>::is_always_lock_free);

constexpr qsizetype kPieceBytes = 256 * 1024;

} // namespace

void removeUnfinishedSaveFiles() noexcept
{
    for (const NamedSlot &slot : g_named) {
        if (slot.named.load())
            ::unlinkat(slot.folder, slot.name, 0);
    }
}

unsigned long TemporaryFile::createSpill()
{
    const int folder = ::open(fileNameBytes(QDir::tempPath()).constData(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0)
        return errno;
    const unsigned long error = create(folder, 0600, true);
    // A name, where the file system gave no nameless file, goes at once.
    if (m_slot) {
        ::unlinkat(folder, m_slot->name, 0);
        dropName();
    }
    ::close(folder);
    m_folder = -1;
    return error;
}

unsigned long TemporaryFile::createBeside(const int &folder, bool replacesAFile)
{
    // Nameless only where /proc gives it a name for the rename.
    return create(folder, replacesAFile ? 0600 : 0666, ::access("/proc/self/fd", X_OK) == 0);
}

unsigned long TemporaryFile::create(int folder, int mode, bool nameless)
{
    m_folder = folder;
    if (nameless) {
        m_file = ::openat(folder, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, mode);
        if (m_file < 0 && errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)
            return errno;
    }
    for (int attempt = 0; attempt < 100 && m_file < 0; ++attempt) {
        if (const unsigned long error = takeName())
            return error;
        m_file = ::openat(folder, m_slot->name, O_RDWR | O_CREAT | O_EXCL | O_NOCTTY | O_CLOEXEC, mode);
        if (m_file < 0) {
            const int error = errno;
            dropName();
            if (error != EEXIST)
                return error;
        }
    }
    if (m_file < 0)
        return EEXIST;
    m_device.emplace(m_file);
    return 0;
}

bool TemporaryFile::copyTo(QIODevice &out)
{
    QByteArray piece(kPieceBytes, Qt::Uninitialized);
    for (off_t at = 0;;) {
        const ssize_t n = ::pread(m_file, piece.data(), size_t(piece.size()), at);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return n == 0;
        if (out.write(piece.constData(), n) != n)
            return false;
        at += n;
    }
}

unsigned long TemporaryFile::sync()
{
    // EINVAL: a file system that has nothing to sync.
    return ::fsync(m_file) != 0 && errno != EINVAL ? errno : 0;
}

unsigned long TemporaryFile::replace(const QByteArray &name)
{
    const auto place = [&]() -> unsigned long {
        // A nameless file gets a name through /proc first.
        const QByteArray self = "/proc/self/fd/" + QByteArray::number(m_file);
        for (int attempt = 0; !m_slot; ++attempt) {
            if (const unsigned long error = takeName())
                return error;
            if (::linkat(AT_FDCWD, self.constData(), m_folder, m_slot->name, AT_SYMLINK_FOLLOW) != 0) {
                const int error = errno;
                dropName();
                if (error != EEXIST || attempt == 100)
                    return error;
            }
        }
        if (::renameat(m_folder, m_slot->name, m_folder, name.constData()) != 0)
            return errno;
        dropName();
        return 0;
    };
    const unsigned long error = place();
    abandon();
    return error;
}

void TemporaryFile::abandon()
{
    if (m_slot) {
        ::unlinkat(m_folder, m_slot->name, 0);
        dropName();
    }
    m_device.reset();
    if (m_file >= 0)
        ::close(std::exchange(m_file, -1));
}

// A fresh name in a free slot, which the signal handler then removes: 0, or
// EMFILE when all slots are taken.
unsigned long TemporaryFile::takeName()
{
    for (NamedSlot &slot : g_named) {
        bool free = false;
        if (!slot.taken.compare_exchange_strong(free, true))
            continue;
        const QByteArray name = uniqueName();
        std::memcpy(slot.name, name.constData(), size_t(std::min<qsizetype>(name.size() + 1, sizeof slot.name)));
        slot.name[sizeof slot.name - 1] = '\0';
        slot.folder = m_folder;
        slot.named.store(true);
        m_slot = &slot;
        return 0;
    }
    return EMFILE;
}

void TemporaryFile::dropName()
{
    m_slot->named.store(false);
    m_slot->taken.store(false);
    m_slot = nullptr;
}

} // namespace xa
