#pragma once

// The three buttons' click handlers. They see the window only through the
// small interfaces below; the window plugs in its Qt dialogs and boxes, the
// tests plug in fakes.

#include "conversion.h"
#include "listing.h"
#include "progress.h"

#include <QString>

namespace xa {

// An open or save file dialog.
class FileDialog
{
public:
    virtual ~FileDialog() = default;
    // Shows the dialog; true when the user confirmed a file name.
    virtual bool Execute() = 0;
    virtual QString FileName() const = 0;
    virtual void SetFileName(const QString &fileName) = 0;
    virtual QString InitialDir() const = 0;
    virtual void SetInitialDir(const QString &folder) = 0;
    // "Description|pattern" pairs, as "Textdatei (*.txt)|*.txt".
    virtual QString Filter() const = 0;
    virtual void SetFilter(const QString &filter) = 0;
};

// The modal message boxes the handlers show.
class MessageBoxes
{
public:
    virtual ~MessageBoxes() = default;
    // A warning with the single button "OK".
    virtual void Warning(const QString &message) = 0;
    // A question with "&Ja" (the default) and "&Nein"; true only for "&Ja".
    virtual bool Confirm(const QString &message) = 0;
};

// What the handlers use of the main window.
struct HandlerContext
{
    Listing &listing;
    FileDialog &dLad;
    FileDialog &dSav;
    MessageBoxes &boxes;
    ProgressOperations &progress;
    BraceState braces;  // the Down state of "Strukturklammern"
};

// "XML einlesen". A load error leaves it as LoadError.
void bLadClick(HandlerContext &window);
// "Liste umwandeln".
void bCnvClick(HandlerContext &window);
// "Liste abspeichern". A file error leaves it as SaveError.
void bSavClick(HandlerContext &window);

} // namespace xa
