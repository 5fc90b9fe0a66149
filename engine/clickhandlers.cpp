// The three buttons' click handlers: each checks the file, asks through the
// injected dialogs and runs one step of the engine.

#include "engine/clickhandlers.h"

#include "engine/filechecks.h"
#include "engine/listingsave.h"
#include "engine/messages.h"
#include "engine/tagimport.h"

namespace xa {

void bLadClick(HandlerContext &window)
{
    if (!window.dLad.Execute())
        return;
    window.progress.ResetProgress();
    const QString path = window.dLad.FileName();

    if (const EventFileCheck check = checkEventFile(path); check != EventFileCheck::Passed) {
        window.boxes.warning(eventFileWarning(check).toString());
    } else {
        window.eventFile = path;
        const SaveDialogProposal proposal = proposeSaveDialog(path);
        window.dSav.SetInitialDir(proposal.initialDir);
        window.dSav.SetFileName(proposal.fileName);
        window.dSav.SetFilter(proposal.filter);
        window.listing.clear();
        ProgressOperations &progress = window.progress;
        const bool complete = ImportTagLines(
            path, window.listing,
            [&progress](int percent) { progress.ShowProgress(percent, ProgressOrder::RememberAfterEvents); },
            window.runParse);
        if (!complete)
            window.boxes.warning(kReadFailed.toString());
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
    refuseEventFile(path, window.eventFile);
    if (targetExists(path) && !window.boxes.confirm(overwriteQuestion(path)))
        return;
    SaveListing(path, window.listing, window.eventFile);
}

} // namespace xa
