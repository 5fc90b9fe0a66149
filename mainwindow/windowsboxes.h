#pragma once

// The boxes as Windows itself shows them: the warning and the confirmation
// box as task dialogs, the default error display as a message box. Qt draws
// its own boxes on Windows, which look and behave unlike the system's (their
// own icons, wrapping, placement and keyboard handling). Compiled only in
// Windows builds; qtdialogs.cpp falls back to Qt's boxes where these fail.

#include <optional>

class QString;
class QWidget;

namespace xa::windows {

enum class TaskBox {
    Warning, // "Warnung", the warning icon, "OK"
    Confirmation, // "Bestätigen", the information icon, "&Ja" (the default) and "&Nein"
};

// Shows message in a modal task dialog owned by owner's window, centred in the
// working area of the monitor nearest to it. Gives true when "OK" or "&Ja"
// closed it, false for any other way out, and nothing, without showing
// anything, where the system has no task dialogs.
std::optional<bool> showTaskDialog(TaskBox box, const QString &message, QWidget *owner);

// Shows text in a modal message box with the error icon and one "OK", owned
// by owner's window. False when the system could not show it.
bool showErrorBox(const QString &caption, const QString &text, QWidget *owner);

} // namespace xa::windows
