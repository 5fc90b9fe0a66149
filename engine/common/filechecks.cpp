// What a path names, as the handlers need to know before they read or save.

#include "engine/filechecks.h"

#include "engine/messages.h"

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
