#pragma once

// What the program sets up before the window opens.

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

// Turns Qt's own high-resolution scaling off; call it before the
// QApplication exists. The window scales itself from its design at 120
// pixels per inch to the screen's resolution in whole device pixels (bevels
// one pixel, every designed value rounded once), which Qt's fractional
// scale factors (1.25 at 120 dpi) cannot give. Qt's scale settings in the
// environment are dropped with it: the program takes no configuration.
void scaleInDevicePixels();

// Installs Qt's German texts (its dialogs' titles and buttons, context menus)
// into application, which owns them from then on; false when they are missing.
bool loadQtTranslations(QCoreApplication &application);

// Points the settings Qt keeps for itself (the file dialog's last folder and
// history) to a place where nothing can be written, so that the program keeps
// nothing between runs. Settings stored as files only: on Windows Qt keeps
// them in the registry, which this does not reach; there the program shows
// the system's file dialogs instead of Qt's, and no part of Qt that it uses
// stores anything.
void keepNoSettings();

} // namespace xa
