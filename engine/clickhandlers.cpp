#include "clickhandlers.h"

#include "filechecks.h"
#include "listingsave.h"
#include "tagimport.h"

namespace xa {

void bLadClick(HandlerContext &window)
{
    if (!window.dLad.Execute())
        return;
    window.progress.ResetProgress();
    const QString path = window.dLad.FileName();

    if (!FileExists(path)) {
        window.boxes.Warning(QStringLiteral("Datei nicht gefunden!"));
    } else if (!HasXmlExtension(path)) {
        window.boxes.Warning(QStringLiteral("Keine XML-Datei ausgewählt!"));
    } else {
        window.eventFile = path;
        const SaveDialogProposal proposal = ProposeSaveDialog(path);
        window.dSav.SetInitialDir(proposal.initialDir);
        window.dSav.SetFileName(proposal.fileName);
        window.dSav.SetFilter(proposal.filter);
        window.listing.clear();
        ProgressOperations &progress = window.progress;
        const bool complete = ImportTagLines(path, window.listing, [&progress](int percent) {
            progress.ShowProgress(percent, ProgressOrder::RememberAfterEvents);
        }, window.runParse);
        if (!complete)
            window.boxes.Warning(QStringLiteral("Beim Einlesen ist ein Fehler aufgetreten!"));
    }
    window.progress.FinishProgress();
}

void bCnvClick(HandlerContext &window)
{
    ConvertListing(window.listing, window.braces, window.progress);
}

void bSavClick(HandlerContext &window)
{
    if (!window.dSav.Execute())
        return;
    const QString path = window.dSav.FileName();
    // Refused before asking whether to overwrite a file that will not be.
    RefuseEventFile(path, window.eventFile);
    if (FileExists(path)
        && !window.boxes.Confirm(path + QStringLiteral("\r\nexisitiert bereits. Überschreiben?"))) {
        return;
    }
    SaveListing(path, window.listing, window.eventFile);
}

} // namespace xa
