// The system's open and save dialogs on Windows, without a default extension.

#include "windowsfiledialog.h"

#include <QString>
#include <QStringList>
#include <QWidget>

#include <string>
#include <vector>

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <cderr.h>
#include <commdlg.h>

namespace xa::windows {

namespace {

// "A|*.a|B|*.b" as the dialog takes it: each part ended by a NUL, and one
// more NUL at the end.
std::wstring systemFilter(const QString &filter)
{
    std::wstring pairs;
    const QStringList parts = filter.split(u'|');
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        pairs += parts[i].toStdWString();
        pairs += L'\0';
        pairs += parts[i + 1].toStdWString();
        pairs += L'\0';
    }
    pairs += L'\0';
    return pairs;
}

// Room for the longest path the system knows, and its NUL.
constexpr DWORD kPathRoom = 32768;

} // namespace

std::optional<QString> showFileDialog(FileDialogMode mode, QWidget *owner, const QString &filter,
                                      const QString &initialDir, const QString &fileName)
{
    const std::wstring filterText = systemFilter(filter);
    const std::wstring folder = initialDir.toStdWString();
    QString proposed = fileName;
    for (int attempt = 0; attempt < 2; ++attempt) {
        std::vector<wchar_t> path(kPathRoom, L'\0');
        proposed.left(kPathRoom - 1).toWCharArray(path.data());

        OPENFILENAMEW dialog{};
        dialog.lStructSize = sizeof dialog;
        dialog.hwndOwner = owner ? reinterpret_cast<HWND>(owner->window()->winId()) : nullptr;
        dialog.lpstrFilter = filterText.c_str();
        dialog.nFilterIndex = 1;
        dialog.lpstrFile = path.data();
        dialog.nMaxFile = kPathRoom;
        dialog.lpstrInitialDir = folder.empty() ? nullptr : folder.c_str();
        // No lpstrDefExt: only with one does the dialog append an extension,
        // the filter's or its own. No hook and no template either, so that
        // Windows shows its present dialog rather than the old one. (Wine's
        // implementation of the newer IFileSaveDialog appends the filter's
        // extension even without a default one; this call does not.) The
        // working folder stays where it was, and nothing goes into the
        // user's recent documents.
        dialog.Flags = OFN_EXPLORER | OFN_HIDEREADONLY | OFN_ENABLESIZING | OFN_NOCHANGEDIR | OFN_DONTADDTORECENT;
        const BOOL chosen = mode == FileDialogMode::Open ? GetOpenFileNameW(&dialog) : GetSaveFileNameW(&dialog);
        if (chosen)
            return QString::fromWCharArray(path.data());
        // A proposed name the dialog refuses (it holds a character no file
        // name may hold) keeps the dialog from opening at all: it opens
        // without one then.
        if (CommDlgExtendedError() != FNERR_INVALIDFILENAME || proposed.isEmpty())
            break;
        proposed.clear();
    }
    return std::nullopt;
}

} // namespace xa::windows
