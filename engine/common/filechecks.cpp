// What a path names, as the handlers need to know before they read or save.

#include "engine/filechecks.h"

#include "engine/filenames.h"
#include "engine/messages.h"

#include <QFile>
#include <QFileInfo>

#ifndef Q_OS_WIN
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#endif

namespace xa {

namespace {

// Windows paths end their folder part with a backslash, a slash or the drive
// colon; elsewhere "\\" and ":" may stand in a file name.
bool isDelimiter(QChar c)
{
#ifdef Q_OS_WIN
    return c == u'\\' || c == u':' || c == u'/';
#else
    return c == u'/';
#endif
}

qsizetype lastDelimiter(const QString &path)
{
    for (qsizetype i = path.size() - 1; i >= 0; --i) {
        if (isDelimiter(path.at(i)))
            return i;
    }
    return -1;
}

#ifndef Q_OS_WIN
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
#endif

// The end of path from its last "." on, or empty when a path delimiter
// follows that ".".
QString fileExtension(const QString &path)
{
    const qsizetype dot = path.lastIndexOf(u'.');
    if (dot < 0 || lastDelimiter(path) > dot)
        return {};
    return path.mid(dot);
}

// The file name without its folder, its extension replaced by (or, without
// one, extended by) newExtension.
QString fileNameWithExtension(const QString &path, const QString &newExtension)
{
    const QString name = path.mid(lastDelimiter(path) + 1);
    const qsizetype dot = name.lastIndexOf(u'.');
    return (dot < 0 ? name : name.left(dot)) + newExtension;
}

} // namespace

bool fileExists(const QString &path)
{
    if (path.isEmpty())
        return false;
#ifdef Q_OS_WIN
    const QFileInfo info(path);
    if (!info.isFile()) // follows links; a folder or a dangling link fails
        return false;
    if (info.isSymLink()) {
        QFile target(path);
        return target.open(QIODevice::ReadOnly);
    }
    return true;
#else
    // By the system's bytes, which Qt's own conversion would not keep.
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
#endif
}

bool targetExists(const QString &path)
{
    if (path.isEmpty())
        return false;
#ifdef Q_OS_WIN
    const QFileInfo info(path);
    return info.exists() && !info.isDir();
#else
    struct stat info = {};
    return ::stat(fileNameBytes(path).constData(), &info) == 0 && !S_ISDIR(info.st_mode);
#endif
}

bool hasXmlExtension(const QString &path)
{
    QString extension = fileExtension(path);
    // ASCII letters only: the extension is compared as the system compares
    // ASCII; folding by compatibility, a collator or cutting characters to
    // bytes would take fullwidth "ｘｍｌ" and the like for "XML".
    for (QChar &c : extension) {
        if (c >= u'a' && c <= u'z')
            c = QChar(c.unicode() - u'a' + u'A');
    }
    return extension == u".XML";
}

EventFileCheck checkEventFile(const QString &path)
{
    if (!fileExists(path))
        return EventFileCheck::NotFound;
    if (!hasXmlExtension(path))
        return EventFileCheck::NotXml;
    return EventFileCheck::Passed;
}

QStringView eventFileWarning(EventFileCheck check)
{
    switch (check) {
    case EventFileCheck::NotFound:
        return kFileNotFound;
    case EventFileCheck::NotXml:
        return kNoXmlFile;
    case EventFileCheck::Passed:
        break;
    }
    return {};
}

QString fileFolder(const QString &path)
{
    return path.left(lastDelimiter(path) + 1);
}

SaveDialogProposal proposeSaveDialog(const QString &eventFilePath)
{
    // "*.TXT" beside "*.txt" is the filter as designed, not a slip: Windows
    // matches patterns in either case, and the description keeps lower case.
    return {fileFolder(eventFilePath), fileNameWithExtension(eventFilePath, QStringLiteral(".txt")),
            QStringLiteral("Textdatei (*.txt)|*.TXT")};
}

} // namespace xa
