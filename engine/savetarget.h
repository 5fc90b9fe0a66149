#pragma once

// The file layer under the saves: how the bytes of a listing text file reach
// the file the user named, all or nothing, and the system's reason when they
// cannot.

#include "engine/heldbytes.h"

#include <QIODevice>
#include <QString>

#include <memory>

namespace xa {

// True when both paths name one existing file, reached through any links:
// the same device and inode, on Windows the same volume and file index.
bool isSameFile(const QString &a, const QString &b);

// One save into the file at a path: open it, then either stream into
// device() and commit(), or, where inPlace(), hold the bytes whole and hand
// them to writeInPlace(). Whatever is not committed is abandoned, with the
// earlier file as it was.
//
// A regular file or a new name is replaced all or nothing by a temporary
// file beside it, which keeps the earlier file's mode, owner and group and
// which no one sees before commit() puts it in place: it has no name until
// then, or one that is removed when the program is interrupted and that a
// later save into the folder removes when the program was killed.
// Written in place are a device, FIFO or socket, as it is, and a file with
// more than one hard link, one whose folder takes no new file and one whose
// owner a replacement could not keep; for these the room for the new bytes
// is reserved before the first of them is written, and the file is cut to
// their length last.
//
// Every step throws SaveError: cannotCreateMessage with the system's reason
// when the file cannot be created, opened or reserved or takes no byte,
// kStreamWriteError when writing fails part way.
class SaveTarget
{
public:
    // Opens the file, or its folder for the temporary file. A device or FIFO
    // is opened only by writeInPlace(), where a FIFO waits for its reader.
    explicit SaveTarget(const QString &path);
    ~SaveTarget();
    SaveTarget(const SaveTarget &) = delete;
    SaveTarget &operator=(const SaveTarget &) = delete;

    // True when the bytes go to writeInPlace(), else to device().
    bool inPlace() const;
    // The temporary file; it stops taking bytes once it has failed.
    QIODevice &device();
    // Puts the temporary file in the file's place, unless device() failed.
    void commit();
    // Writes held's bytes into the file (see above).
    void writeInPlace(HeldBytes &held);

private:
    struct Private;
    std::unique_ptr<Private> d;
};

} // namespace xa
