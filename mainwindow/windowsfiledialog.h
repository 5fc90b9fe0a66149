#pragma once

// The open and save dialogs as Windows itself shows them. Qt's helper for the
// system's dialog hands it the first suffix of the filter as default
// extension, so a name typed without one came back with ".txt", and Qt's file
// dialog keeps its folder and history in the registry. Compiled only in
// Windows builds; qtdialogs.cpp calls it.

#include <optional>

class QString;
class QWidget;

namespace xa::windows {

enum class FileDialogMode { Open, Save };

// Shows the system's open or save dialog, modal over owner's window. filter is
// "Beschreibung|Muster|Beschreibung|Muster"; initialDir and fileName are
// proposed as given (either may be empty). Gives the path exactly as the
// dialog returns it, or nothing when the user cancels. The dialog adds no
// extension, asks nothing before an existing file is chosen and does not
// insist that the file exists.
std::optional<QString> showFileDialog(FileDialogMode mode, QWidget *owner, const QString &filter,
                                      const QString &initialDir, const QString &fileName);

} // namespace xa::windows
