// What the save's file layer does alike on every system: its errors, and the
// commit that puts the finished temporary file in the target's place.

#include "save/savetarget.h"

#include "common/systemreason.h"
#include "engine/errors.h"
#include "engine/messages.h"

#ifdef Q_OS_WIN
#include <qt_windows.h>
#else
#include <cerrno>
#endif

namespace xa::savetarget_detail {

namespace {

#ifdef Q_OS_WIN
constexpr unsigned long kFileTooLarge = ERROR_FILE_TOO_LARGE;
#else
constexpr unsigned long kFileTooLarge = EFBIG;
#endif

} // namespace

void cannotCreate(const QString &path, unsigned long error)
{
    throw SaveError(cannotCreateMessage(path, systemReason(error)));
}

void writeFailed(const QString &path, qint64 written, unsigned long error)
{
    // A write that took no byte at all leaves nothing of the file: it could
    // not be created, for the system's reason (a full disk, /dev/full). A
    // size limit says so at any point, as the reason is the whole story.
    if ((written == 0 && error != 0) || error == kFileTooLarge)
        cannotCreate(path, error);
    throw SaveError(kStreamWriteError.toString());
}

void commitTemporary(TemporaryFile &temporary, const QString &path, const NativeName &name)
{
    unsigned long error = temporary.device().error();
    // Synced like QSaveFile, so the rename never publishes an empty file
    // after a crash.
    if (error == 0)
        error = temporary.sync();
    if (error != 0)
        writeFailed(path, temporary.device().written(), error);
    if ((error = temporary.replace(name)) != 0)
        cannotCreate(path, error);
}

} // namespace xa::savetarget_detail
