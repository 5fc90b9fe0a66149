// Whether a file is there, on POSIX systems: asked by the system's bytes of
// its name, which Qt's own conversion would not keep.

#include "engine/filechecks.h"

#include "engine/filenames.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace xa {

namespace {

// Whether the listing of the folder of name holds name's last part as
// something other than a folder. An entry of unknown type counts: nothing
// says it is a folder.
bool listedAsNonFolder(const QByteArray &name)
{
    const qsizetype slash = name.lastIndexOf('/');
    const QByteArray folder = slash < 0 ? QByteArray(".") : slash == 0 ? QByteArray("/") : name.left(slash);
    const QByteArray entry = name.mid(slash + 1);
    if (entry.isEmpty())
        return false;
    DIR *listing = ::opendir(folder.constData());
    if (!listing)
        return false;
    bool found = false;
    bool folderEntry = false;
    while (const dirent *e = ::readdir(listing)) {
        if (std::strcmp(e->d_name, entry.constData()) == 0) {
            found = true;
            folderEntry = e->d_type == DT_DIR;
            break;
        }
    }
    ::closedir(listing);
    return found && !folderEntry;
}

} // namespace

bool fileExists(const QString &path)
{
    if (path.isEmpty())
        return false;
    const QByteArray name = fileNameBytes(path);
    struct stat info = {};
    if (::stat(name.constData(), &info) != 0) {
        // A missing file or folder, an invalid name, a link to nothing or in
        // a loop: not there. Any other failure (no search right on a folder
        // on the way) leaves the folder's listing to tell.
        switch (errno) {
        case ENOENT:
        case ENOTDIR:
        case ENAMETOOLONG:
        case ELOOP:
        case EINVAL:
            return false;
        default:
            return listedAsNonFolder(name);
        }
    }
    if (!S_ISREG(info.st_mode))
        return false; // follows links; a folder or a dangling link fails
    struct stat link = {};
    if (::lstat(name.constData(), &link) == 0 && S_ISLNK(link.st_mode)) {
        const int fd = ::open(name.constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
        if (fd < 0)
            return false;
        ::close(fd);
    }
    return true;
}

bool targetExists(const QString &path)
{
    struct stat info = {};
    return !path.isEmpty() && ::stat(fileNameBytes(path).constData(), &info) == 0 && !S_ISDIR(info.st_mode);
}

} // namespace xa
