#pragma once

#include <QString>

namespace xa {

// True when path names an existing file, not a folder. A symbolic link counts
// when its target is a file that can be opened for reading. A path whose
// attributes cannot be read for another reason than a missing file or
// folder or an invalid name (no search right on its folder) counts when the
// folder's listing shows it, not as a folder.
bool fileExists(const QString &path);

// The end of path from its last "." on, or empty when a path delimiter
// follows that "." ("/"; on Windows also "\" and the drive ":").
QString fileExtension(const QString &path);

// True when the extension is ".xml" in any mix of ASCII case.
bool hasXmlExtension(const QString &path);

// The folder part of path up to and including its last delimiter.
QString fileFolder(const QString &path);

// The file name without its folder, its extension replaced by (or, without
// one, extended by) newExtension.
QString fileNameWithExtension(const QString &path, const QString &newExtension);

// What the save dialog proposes after an event file passed both checks.
struct SaveDialogProposal
{
    QString initialDir;
    QString fileName;
    QString filter;
};
SaveDialogProposal proposeSaveDialog(const QString &eventFilePath);

} // namespace xa
