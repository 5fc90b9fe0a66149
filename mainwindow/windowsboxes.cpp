// The system's task dialogs for the warning and the question on Windows.

#include "windowsboxes.h"

#include <QString>
#include <QWidget>

#include <algorithm>

// windows.h's min and max macros would break std::max.
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <commctrl.h>

namespace xa::windows {

namespace {

using TaskDialogIndirectFunction = HRESULT(WINAPI *)(const TASKDIALOGCONFIG *, int *, int *, BOOL *);

// Looked up at run time rather than imported: without common controls 6
// (before Vista, or a program without the manifest) comctl32 has no task
// dialogs, and an import would keep the program from starting at all.
TaskDialogIndirectFunction taskDialogIndirect()
{
    static const TaskDialogIndirectFunction function = [] {
        // The manifest's activation context makes this version 6.
        HMODULE comctl32 = LoadLibraryW(L"comctl32.dll");
        if (!comctl32)
            return TaskDialogIndirectFunction(nullptr);
        // Through a generic function pointer, which GCC lets cast to any other.
        const auto found = reinterpret_cast<void (*)()>(GetProcAddress(comctl32, "TaskDialogIndirect"));
        return reinterpret_cast<TaskDialogIndirectFunction>(found);
    }();
    return function;
}

HWND windowOf(QWidget *widget)
{
    return widget ? reinterpret_cast<HWND>(widget->window()->winId()) : nullptr;
}

const wchar_t *wide(const QString &text)
{
    return reinterpret_cast<const wchar_t *>(text.utf16());
}

// Moves box into the middle of the working area of the monitor nearest to
// owner (or to box itself); a box larger than that area keeps its top left
// corner inside it.
void centreInWorkingArea(HWND box, HWND owner)
{
    MONITORINFO monitor{};
    monitor.cbSize = sizeof monitor;
    RECT frame{};
    if (!GetMonitorInfoW(MonitorFromWindow(owner ? owner : box, MONITOR_DEFAULTTONEAREST), &monitor)
        || !GetWindowRect(box, &frame))
        return;
    const RECT &area = monitor.rcWork;
    const LONG width = frame.right - frame.left;
    const LONG height = frame.bottom - frame.top;
    const LONG left = std::max(area.left, area.left + (area.right - area.left - width) / 2);
    const LONG top = std::max(area.top, area.top + (area.bottom - area.top - height) / 2);
    SetWindowPos(box, nullptr, left, top, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

// What a task dialog of these boxes needs to know in its callback.
struct TaskDialogState
{
    HWND owner = nullptr;
    int escapeButton = 0; // the button that Escape chooses
    WNDPROC dialogProcedure = nullptr; // the task dialog's own, behind escapeChoosesButton
};

const wchar_t kStateProperty[] = L"xa.TaskDialogState";

// Escape reaches a dialog as the command of its cancel button, which these
// boxes do not have; some systems' task dialogs then ignore it. Here it
// chooses "OK" or "&Nein", the answer it stands for.
LRESULT CALLBACK escapeChoosesButton(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam)
{
    const auto *state = static_cast<const TaskDialogState *>(GetPropW(dialog, kStateProperty));
    if (!state)
        return DefWindowProcW(dialog, message, wParam, lParam);
    if (message == WM_COMMAND && LOWORD(wParam) == IDCANCEL) {
        PostMessageW(dialog, TDM_CLICK_BUTTON, WPARAM(state->escapeButton), 0);
        return 0;
    }
    const WNDPROC procedure = state->dialogProcedure;
    if (message == WM_NCDESTROY) {
        SetWindowLongPtrW(dialog, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(procedure));
        RemovePropW(dialog, kStateProperty);
    }
    return CallWindowProcW(procedure, dialog, message, wParam, lParam);
}

// A task dialog built from static controls (as Wine builds it) would take
// "&" in the message for the mark of an access key; the message is plain
// text. The system's own task dialog has no such controls.
void showAmpersands(HWND dialog)
{
    EnumChildWindows(
        dialog,
        [](HWND control, LPARAM) -> BOOL {
            wchar_t className[16] = {};
            GetClassNameW(control, className, 16);
            const LONG style = GetWindowLongW(control, GWL_STYLE);
            if (lstrcmpiW(className, L"Static") == 0 && (style & SS_TYPEMASK) != SS_ICON) {
                SetWindowLongW(control, GWL_STYLE, style | SS_NOPREFIX);
                InvalidateRect(control, nullptr, TRUE);
            }
            return TRUE;
        },
        0);
}

HRESULT CALLBACK taskDialogCallback(HWND dialog, UINT notification, WPARAM, LPARAM, LONG_PTR data)
{
    auto *state = reinterpret_cast<TaskDialogState *>(data);
    if (notification == TDN_CREATED) {
        // The task dialog stands over its owner by itself; the boxes stand in
        // the middle of the screen.
        centreInWorkingArea(dialog, state->owner);
        showAmpersands(dialog);
        if (SetPropW(dialog, kStateProperty, state)) {
            state->dialogProcedure = reinterpret_cast<WNDPROC>(
                SetWindowLongPtrW(dialog, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(escapeChoosesButton)));
        }
    }
    return S_OK;
}

} // namespace

std::optional<bool> showTaskDialog(TaskBox box, const QString &message, QWidget *owner)
{
    const TaskDialogIndirectFunction show = taskDialogIndirect();
    if (!show)
        return std::nullopt;
    const bool confirmation = box == TaskBox::Confirmation;
    const QString caption = confirmation ? QStringLiteral("Bestätigen") : QStringLiteral("Warnung");
    const QString ok = QStringLiteral("OK");
    const QString yes = QStringLiteral("&Ja");
    const QString no = QStringLiteral("&Nein");
    const TASKDIALOG_BUTTON warningButtons[] = {{IDOK, wide(ok)}};
    const TASKDIALOG_BUTTON confirmationButtons[] = {{IDYES, wide(yes)}, {IDNO, wide(no)}};
    TaskDialogState state;
    state.owner = windowOf(owner);
    state.escapeButton = confirmation ? IDNO : IDOK;

    TASKDIALOGCONFIG config{};
    config.cbSize = sizeof config;
    config.hwndParent = state.owner;
    // Cancelling (Escape, the close button, Alt+F4) is how the warning closes
    // besides "OK", and answers the question with No.
    config.dwFlags = TDF_ALLOW_DIALOG_CANCELLATION;
    config.pszWindowTitle = wide(caption);
    config.pszMainIcon = confirmation ? TD_INFORMATION_ICON : TD_WARNING_ICON;
    // The message as content, not as a heading: plain text at the normal size.
    config.pszContent = wide(message);
    config.cButtons = confirmation ? 2 : 1;
    config.pButtons = confirmation ? confirmationButtons : warningButtons;
    config.nDefaultButton = confirmation ? IDYES : IDOK;
    config.pfCallback = taskDialogCallback;
    config.lpCallbackData = reinterpret_cast<LONG_PTR>(&state);

    int chosen = 0;
    if (FAILED(show(&config, &chosen, nullptr, nullptr)))
        return std::nullopt;
    return chosen == (confirmation ? IDYES : IDOK);
}

bool showErrorBox(const QString &caption, const QString &text, QWidget *owner)
{
    const HWND ownerWindow = windowOf(owner);
    // Without an owner the box still keeps the program's windows from input.
    const UINT modality = ownerWindow ? MB_APPLMODAL : MB_TASKMODAL;
    return MessageBoxW(ownerWindow, wide(text), wide(caption), MB_OK | MB_ICONERROR | modality) != 0;
}

} // namespace xa::windows
