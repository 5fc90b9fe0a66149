#pragma once

class QCoreApplication;

namespace xa {

// What Qt is handed as the command line: the program's own name only. The
// program takes no command line, and options such as "-reverse", "-style" or
// "-platform" must not reach Qt either.
struct QtCommandLine
{
    // programName may be null when the program was started without one.
    explicit QtCommandLine(char *programName);
    int argc = 1;
    char *argv[2];
};

// Installs Qt's German texts (its dialogs' titles and buttons, context menus)
// into application, which owns them from then on; false when they are missing.
bool loadQtTranslations(QCoreApplication &application);

// Points the settings Qt keeps for itself (the file dialog's last folder and
// history) to a place where nothing can be written, so that the program keeps
// nothing between runs. Settings stored as files only: on Windows Qt keeps
// them in the registry, which this does not reach.
void keepNoSettings();

} // namespace xa
