#pragma once

// The file layer under SaveListing: where and how the bytes of a text file
// reach the disk, and the system's reason when they cannot.

#include "engine/messages.h" // the texts its SaveError carries

#include <QIODevice>
#include <QString>

#include <functional>

namespace xa {

// True when both paths name one existing file, reached through any links:
// the same device and inode, on Windows the same volume and file index.
bool isSameFile(const QString &a, const QString &b);

// Writes the file at path with write(), which returns false when the device
// fails to take the bytes. A regular file or a new name is replaced all or
// nothing, keeping the earlier file's mode, owner and group; a file with more
// than one hard link, or one whose folder takes no temporary file, is written
// in place; a device, FIFO or socket is written in place as it is. Throws
// SaveError: cannotCreateMessage with the system's reason when the file
// cannot be created or opened or takes no byte, kStreamWriteError when
// writing fails part way. Whatever write throws comes out of here, with the earlier
// file as it was where it is replaced; beforeWritingInPlace is called before a
// file written in place is touched, so that a writer that may still fail can
// finish its work first.
void writeFileSafely(const QString &path, const std::function<bool(QIODevice &)> &write,
                     const std::function<void()> &beforeWritingInPlace = {});

} // namespace xa
