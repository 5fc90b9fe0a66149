#pragma once

// What the handlers ask of a path before they use it: whether it names a file,
// something a save would overwrite, or the event file itself.

#include <QString>
#include <QStringView>

namespace xa {

// True when path names an existing file, not a folder. A symbolic link counts
// when its target is a file that can be opened for reading. A path whose
// attributes cannot be read for another reason than a missing file or
// folder or an invalid name (no search right on its folder) counts when the
// folder's listing shows it, not as a folder.
bool fileExists(const QString &path);

// True when path names something that a save would write over: anything
// that exists but a folder, a device or FIFO too, reached through links.
bool targetExists(const QString &path);

// True when the extension, the end of path from its last "." on with no
// path delimiter after it ("/"; on Windows also "\" and the drive ":"), is
// ".xml" in any mix of ASCII case.
bool hasXmlExtension(const QString &path);

// What the checks of a chosen event file found. The checks run in the order
// of the failures below, and the first that fails decides.
enum class EventFileCheck {
    Passed,
    NotFound, // fileExists fails: missing, a folder, a dangling link
    NotXml, // hasXmlExtension fails
};
EventFileCheck checkEventFile(const QString &path);

// The warning the user gets for a failed check; empty for Passed.
QStringView eventFileWarning(EventFileCheck check);

// The folder part of path up to and including its last delimiter.
QString fileFolder(const QString &path);

// What the save dialog proposes after an event file passed both checks.
struct SaveDialogProposal
{
    QString initialDir;
    QString fileName;
    QString filter;
};
SaveDialogProposal proposeSaveDialog(const QString &eventFilePath);

} // namespace xa
