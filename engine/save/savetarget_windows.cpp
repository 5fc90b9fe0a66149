// The save's file layer on Windows: a temporary file that the system deletes
// whatever ends the program, put in place by ReplaceFileW, which keeps the
// earlier file's security, attributes and streams; or the file written in
// place under a lock.

#include "save/savetarget.h"

#include "engine/errors.h"
#include "engine/messages.h"
#include "save/filewritedevice.h"
#include "save/temporaryfile.h"

#include <QDir>
#include <QFileInfo>

#include <io.h>
#include <utility>

#include <qt_windows.h>

namespace xa {

using namespace savetarget_detail;

namespace {

const wchar_t *wide(const QString &name)
{
    return reinterpret_cast<const wchar_t *>(name.utf16());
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

bool sameFile(const BY_HANDLE_FILE_INFORMATION &a, const BY_HANDLE_FILE_INFORMATION &b)
{
    return a.dwVolumeSerialNumber == b.dwVolumeSerialNumber && a.nFileIndexHigh == b.nFileIndexHigh
        && a.nFileIndexLow == b.nFileIndexLow;
}

} // namespace

bool isSameFile(const QString &a, const QString &b)
{
    BY_HANDLE_FILE_INFORMATION first{};
    BY_HANDLE_FILE_INFORMATION second{};
    return fileInformation(a, first) && fileInformation(b, second) && sameFile(first, second);
}

bool isSameFile(int descriptor, const QString &path)
{
    const auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(descriptor));
    BY_HANDLE_FILE_INFORMATION first{};
    BY_HANDLE_FILE_INFORMATION second{};
    return handle != INVALID_HANDLE_VALUE && GetFileInformationByHandle(handle, &first) && fileInformation(path, second)
        && sameFile(first, second);
}

struct SaveTarget::Private
{
    QString path;
    Waiting waiting = Waiting::AsLongAsItTakes;
    QString native; // the file's full name
    HANDLE file = INVALID_HANDLE_VALUE; // in place: the file itself
    TemporaryFile temporary; // else

    ~Private()
    {
        if (file != INVALID_HANDLE_VALUE)
            CloseHandle(file);
    }
};

SaveTarget::SaveTarget(const QString &path, Waiting waiting) : d(std::make_unique<Private>())
{
    d->path = path;
    d->waiting = waiting;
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
    const bool exists = d->file != INVALID_HANDLE_VALUE;
    if (const unsigned long error = d->temporary.createBeside(info.absolutePath(), exists)) {
        // A folder that takes no new file, around a file that may be written.
        if (exists && error == ERROR_ACCESS_DENIED)
            return;
        cannotCreate(path, error);
    }
    if (exists)
        CloseHandle(std::exchange(d->file, INVALID_HANDLE_VALUE));
}

SaveTarget::~SaveTarget() = default;

bool SaveTarget::inPlace() const
{
    return d->file != INVALID_HANDLE_VALUE;
}

QIODevice &SaveTarget::device()
{
    return d->temporary.device();
}

void SaveTarget::commit()
{
    commitTemporary(d->temporary, d->path, d->native);
}

void SaveTarget::writeInPlace(HeldBytes &held)
{
    Q_ASSERT(inPlace());
    const HANDLE file = d->file;
    LARGE_INTEGER size{};
    size.QuadPart = held.heldSize();
    // One save at a time: another waits, rather than mixing two listings.
    const DWORD busy = patiently(d->waiting, DWORD(ERROR_LOCK_VIOLATION), [&] {
        OVERLAPPED from{};
        const bool locked
            = LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, MAXDWORD, MAXDWORD, &from);
        return locked ? DWORD(ERROR_SUCCESS) : GetLastError();
    });
    if (busy == ERROR_LOCK_VIOLATION)
        throw SaveError(cannotCreateMessage(d->path, kSavedElsewhereReason.toString()));
    if (busy != ERROR_SUCCESS)
        cannotCreate(d->path, busy);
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
    FileWriteDevice device(file);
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

} // namespace xa
