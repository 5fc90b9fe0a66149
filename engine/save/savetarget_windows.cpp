// The save's file layer on Windows: a temporary file that the system deletes
// whatever ends the program, put in place by ReplaceFileW, which keeps the
// earlier file's security, attributes and streams; or the file written in
// place under a lock.

#include "save/savetarget.h"

#include "engine/errors.h"
#include "engine/listingsave.h"
#include "engine/messages.h"
#include "save/filewritedevice.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <chrono>
#include <io.h>
#include <optional>
#include <thread>
#include <utility>

#include <qt_windows.h>

namespace xa {

using namespace savetarget_detail;

namespace {

const wchar_t *wide(const QString &name)
{
    return reinterpret_cast<const wchar_t *>(name.utf16());
}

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

bool sameFile(const BY_HANDLE_FILE_INFORMATION &a, const BY_HANDLE_FILE_INFORMATION &b)
{
    return a.dwVolumeSerialNumber == b.dwVolumeSerialNumber && a.nFileIndexHigh == b.nFileIndexHigh
        && a.nFileIndexLow == b.nFileIndexLow;
}

constexpr auto kFewSeconds = std::chrono::seconds(3);
constexpr auto kRetryPause = std::chrono::milliseconds(50);

// Locks the whole file against other saves, waiting as long as it takes or
// a few seconds: 0, or the system's error of the last try.
unsigned long lockWhole(HANDLE file, Waiting waiting)
{
    const auto until = std::chrono::steady_clock::now() + kFewSeconds;
    for (;;) {
        OVERLAPPED from{};
        if (LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, MAXDWORD, MAXDWORD, &from))
            return ERROR_SUCCESS;
        const DWORD error = GetLastError();
        if (error != ERROR_LOCK_VIOLATION
            || (waiting == Waiting::AFewSeconds && std::chrono::steady_clock::now() >= until))
            return error;
        std::this_thread::sleep_for(kRetryPause);
    }
}

} // namespace

void removeUnfinishedSaveFiles() noexcept
{
    // The system deletes a temporary file marked for deletion itself.
}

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
    bool replacesAFile = false; // the name stands for an earlier file
    QString native; // the file's full name
    HANDLE file = INVALID_HANDLE_VALUE; // in place the file itself, else the temporary file
    QString temporary; // the temporary file's full name; empty in place
    bool marked = false; // the temporary file goes when its handle closes
    std::optional<FileWriteDevice> device;

    ~Private()
    {
        if (file != INVALID_HANDLE_VALUE)
            CloseHandle(file);
        if (!temporary.isEmpty() && !marked)
            DeleteFileW(wide(temporary));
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
    if (d->file != INVALID_HANDLE_VALUE) {
        CloseHandle(d->file);
        d->replacesAFile = true;
    }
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
    // ReplaceFileW keeps what the earlier file had, where a move would give
    // the name the temporary file's security and attributes.
    const bool placed = d->replacesAFile
        ? ReplaceFileW(wide(d->native), wide(d->temporary), nullptr, REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr, nullptr)
        : MoveFileExW(wide(d->temporary), wide(d->native), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
    if (!placed)
        cannotCreate(d->path, GetLastError());
    d->temporary.clear();
}

void SaveTarget::writeInPlace(HeldBytes &held)
{
    Q_ASSERT(d->temporary.isEmpty());
    const HANDLE file = d->file;
    LARGE_INTEGER size{};
    size.QuadPart = held.heldSize();
    // One save at a time: another waits, rather than mixing two listings.
    if (const unsigned long error = lockWhole(file, d->waiting); error == ERROR_LOCK_VIOLATION)
        throw SaveError(cannotCreateMessage(d->path, kSavedElsewhereReason.toString()));
    else if (error != ERROR_SUCCESS)
        cannotCreate(d->path, error);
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
