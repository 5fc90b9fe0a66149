#pragma once

// The file layer under the saves: how the bytes of a listing text file reach
// the file the user named, all or nothing, and the system's reason when they
// cannot. Internal to the engine; one source a platform.

#include "save/heldbytes.h"
#include "save/temporaryfile.h"

#include <QIODevice>
#include <QString>

#include <chrono>
#include <memory>
#include <thread>

namespace xa {

// True when both paths name one existing file, reached through any links:
// the same device and inode, on Windows the same volume and file index.
bool isSameFile(const QString &a, const QString &b);
// The same for the file open on a C runtime descriptor (standard output).
bool isSameFile(int descriptor, const QString &path);

// How long a save waits for a FIFO's reader and for another save's lock on
// the file: as long as it takes, as a shell redirection does, or a few
// seconds, after which it gives up with a message, so that a window does not
// freeze.
enum class Waiting { AsLongAsItTakes, AFewSeconds };

// One save into the file at a path: open it, then either stream into
// device() and commit(), or, where inPlace(), hold the bytes whole and hand
// them to writeInPlace(). Whatever is not committed is abandoned, with the
// earlier file as it was and no file left that the save made.
//
// The system opens the path, following links with its own protections;
// everything after works from what it opened. A regular file or a new name
// is replaced all or nothing by a TemporaryFile beside it, which takes the
// earlier file's owner, group, mode, ACLs and extended attributes (on
// Windows its security, attributes and streams) before commit() puts it in
// place.
// Written in place are a device, FIFO or socket, one of the program's own
// open descriptors (/dev/stdout, /dev/fd/N, /proc/self/fd/N: through that
// descriptor, where it stands), a file with more than one hard link, one
// whose folder takes no new file and one whose owner or rights a replacement
// could not keep; a regular file is locked against other saves, gets room for
// the new bytes before the first of them is written, and is cut last.
//
// Every step throws SaveError: cannotCreateMessage with the system's reason
// when the file cannot be created, opened, locked or reserved, or takes no
// byte or no more for its size limit, kStreamWriteError when writing fails
// part way.
class SaveTarget
{
public:
    explicit SaveTarget(const QString &path, Waiting waiting = Waiting::AsLongAsItTakes);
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

namespace savetarget_detail {

// Throws the SaveError for path with the system's reason for error.
[[noreturn]] void cannotCreate(const QString &path, unsigned long error);
// Throws the SaveError of a write that failed after written bytes.
[[noreturn]] void writeFailed(const QString &path, qint64 written, unsigned long error);
// Puts temporary in the place of name, unless writing or syncing it failed;
// throws the SaveError for path when it cannot.
void commitTemporary(TemporaryFile &temporary, const QString &path, const NativeName &name);

// Tries again until it succeeds, fails for another reason than busy, or,
// for AFewSeconds, the seconds are over: 0, or the error of the last try.
template<typename Error, typename Attempt>
Error patiently(Waiting waiting, Error busy, Attempt attempt)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    for (;;) {
        const Error error = attempt();
        if (error == 0 || error != busy
            || (waiting == Waiting::AFewSeconds && std::chrono::steady_clock::now() >= until))
            return error;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

} // namespace savetarget_detail

} // namespace xa
