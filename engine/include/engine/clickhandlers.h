#pragma once

// The three buttons' click handlers. They see the window only through the
// small interfaces below; the window plugs in its Qt dialogs and boxes, the
// tests plug in fakes.

#include "engine/conversion.h"
#include "engine/listing.h"
#include "engine/progress.h"
#include "engine/tagimport.h"

#include <QString>

namespace xa {

// An open or save file dialog: the settings it opens with and the path the
// user chose. Only showing it differs between the window and a test.
class FileDialog
{
public:
    explicit FileDialog(QString filter = {}) : m_filter(std::move(filter)) {}
    virtual ~FileDialog() = default;
    // Shows the dialog; true when the user confirmed a file name, which is
    // then in FileName().
    virtual bool Execute() = 0;

    QString FileName() const { return m_fileName; }
    void SetFileName(const QString &fileName) { m_fileName = fileName; }
    QString InitialDir() const { return m_initialDir; }
    void SetInitialDir(const QString &folder) { m_initialDir = folder; }
    // "Description|pattern" pairs, as "Textdatei (*.txt)|*.txt".
    QString Filter() const { return m_filter; }
    void SetFilter(const QString &filter) { m_filter = filter; }

private:
    QString m_filter;
    QString m_fileName;
    QString m_initialDir;
};

// The modal message boxes the handlers show.
class MessageBoxes
{
public:
    virtual ~MessageBoxes() = default;
    // A warning with the single button "OK".
    virtual void warning(const QString &message) = 0;
    // A question with "&Ja" (the default) and "&Nein"; true only for "&Ja".
    virtual bool confirm(const QString &message) = 0;
};

// What the handlers use of the main window.
struct HandlerContext
{
    Listing &listing;
    FileDialog &dLad;
    FileDialog &dSav;
    MessageBoxes &boxes;
    ProgressOperations &progress;
    BraceState braces; // the Down state of "Strukturklammern"
    ParseRunner runParse = {}; // how an import's parse runs (see ParseRunner); inline when empty
    // The last file "XML einlesen" passed its checks: never saved over.
    QString eventFile = {};
};

// "XML einlesen". A load error leaves it as LoadError.
void bLadClick(HandlerContext &window);
// "Liste umwandeln".
void bCnvClick(HandlerContext &window);
// "Liste abspeichern". A file error leaves it as SaveError.
void bSavClick(HandlerContext &window);

} // namespace xa
