// The window tests' harness, built once for every suite that drives the window.

#include "windowtest.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QDialogButtonBox>
#include <QDir>
#include <QElapsedTimer>
#include <QEvent>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QTest>
#include <QWindow>

#include <algorithm>
#include <string>
#include <utility>

namespace xa::test {

namespace {

// The posted event that carries one tick of the scripted user.
constexpr QEvent::Type kTickType = QEvent::Type(QEvent::User + 17);

} // namespace

// Takes ownership of the passed window, or builds a plain one; a window held from before is
// destroyed by the assignment. The control pointers own nothing and are looked up anew here, so
// those of an earlier window must not be used past this call.
QString Window::open(std::unique_ptr<TftMain> window)
{
    ftMain = window ? std::move(window) : std::make_unique<TftMain>();
    QStringList missing;
    if (ftMain->objectName() != QLatin1String("ftMain"))
        missing << QStringLiteral("ftMain (the window's own name)");
    find(pTxt, "pTxt", missing);
    find(lTxt, "lTxt", missing);
    find(pBtn, "pBtn", missing);
    find(pPrz, "pPrz", missing);
    find(sPrz, "sPrz", missing);
    find(lPrz, "lPrz", missing);
    find(bBrk, "bBrk", missing);
    find(bLad, "bLad", missing);
    find(bCnv, "bCnv", missing);
    find(bSav, "bSav", missing);
    find(bEnd, "bEnd", missing);
    // The check comes before show(), so a window that lacks a control is reported without being
    // shown. The names are gathered first and returned together, which lets one run list all that
    // were renamed.
    if (!missing.isEmpty())
        return QStringLiteral("not found in ftMain: ") + missing.join(QStringLiteral(", "));
    ftMain->show();
    // Clicks and focus depend on a window that is on the screen; show() alone only asks for that,
    // so the wait turns a window that fails to appear into a message.
    if (!QTest::qWaitForWindowExposed(ftMain.get()))
        return QStringLiteral("ftMain was never exposed");
    return {};
}

// Reads the display text from the view's model, not from painted rows, so lines scrolled out of
// sight are included.
QStringList Window::viewLines() const
{
    QStringList lines;
    const QAbstractItemModel *model = lTxt->model();
    for (int row = 0; row < model->rowCount(); ++row)
        lines << model->index(row, 0).data().toString();
    return lines;
}

QStringList Window::lines() const
{
    QStringList lines;
    for (qsizetype i = 0; i < ftMain->listing().count(); ++i)
        lines << ftMain->listing().at(i);
    return lines;
}

// Matches both type and name: a control with the right name but another class counts as missing,
// and the slot is then null. The note names both, for example QLabel "lPrz".
template<typename T>
void Window::find(T *&slot, const char *name, QStringList &missing)
{
    slot = ftMain->findChild<T *>(QString::fromLatin1(name));
    if (!slot)
        missing << QStringLiteral("%1 \"%2\"").arg(QLatin1String(T::staticMetaObject.className()), QLatin1String(name));
}

// NoIcon leaves the switch and shares the last return with any value outside the enum.
QString iconName(QMessageBox::Icon icon)
{
    switch (icon) {
    case QMessageBox::Warning:
        return QStringLiteral("Warning");
    case QMessageBox::Question:
        return QStringLiteral("Question");
    case QMessageBox::Critical:
        return QStringLiteral("Critical");
    case QMessageBox::Information:
        return QStringLiteral("Information");
    case QMessageBox::NoIcon:
        break;
    }
    return QStringLiteral("no icon");
}

// Tells the kinds of dialog apart by cast. An unknown widget still gets a line with its class and
// object name, so the log shows that something unexpected opened.
QString describe(QWidget *modal)
{
    if (auto *dialog = qobject_cast<QFileDialog *>(modal)) {
        // This is the name Qt gives the line edit in its own file dialog; a native dialog has no
        // such child. The edit only decides whether there is a proposal, while selectedFiles()
        // supplies the full path; value(0) yields an empty string if that list is empty.
        auto *edit = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
        QString line = dialog->objectName();
        if (edit && !edit->text().isEmpty())
            line += QStringLiteral(" proposing ") + dialog->selectedFiles().value(0);
        return line;
    }
    if (auto *box = qobject_cast<QMessageBox *>(modal)) {
        QList<QAbstractButton *> buttons = box->buttons();
        // buttons() promises no screen order, so the buttons are sorted by their left edge. They
        // may sit in a nested widget, hence the mapping to the coordinates of the box before
        // comparing.
        std::sort(buttons.begin(), buttons.end(), [box](QAbstractButton *a, QAbstractButton *b) {
            return a->mapTo(box, QPoint()).x() < b->mapTo(box, QPoint()).x();
        });
        QStringList texts;
        for (QAbstractButton *button : buttons) {
            const bool isDefault = button == box->defaultButton() && box->focusWidget() == button;
            texts << button->text() + (isDefault ? QStringLiteral("*") : QString());
        }
        return QStringLiteral("%1 (%2): %3 [%4]")
            .arg(box->windowTitle(), iconName(box->icon()), box->text(), texts.join(QStringLiteral(", ")));
    }
    return QStringLiteral("an unknown modal widget ") + QLatin1String(modal->metaObject()->className()) + u' '
        + modal->objectName();
}

#ifdef Q_OS_WIN
namespace {

// The reported length excludes the closing null, so the buffer has one more character, and the
// resize cuts it to what was really copied: for "OK" the length is 2, the buffer 3, the result 2.
// A null window gives an empty string.
QString textOf(HWND window)
{
    const int length = GetWindowTextLengthW(window);
    std::wstring text(size_t(length) + 1, L'\0');
    text.resize(size_t(GetWindowTextW(window, text.data(), length + 1)));
    return QString::fromStdWString(text);
}

// The right and bottom of a RECT lie just outside it, while QRect counts its corner point as
// inside. A RECT of 0, 0, 100, 50 becomes the corner (99, 49), with width 100 and height 50.
QRect toQRect(const RECT &rect)
{
    return QRect(QPoint(rect.left, rect.top), QPoint(rect.right - 1, rect.bottom - 1));
}

QRect rectOf(HWND window)
{
    RECT rect{};
    GetWindowRect(window, &rect);
    return toQRect(rect);
}

// The type of a static control is a number in the low style bits, not a flag, so it is masked out
// before the comparison; other style bits share the same value.
bool isIcon(HWND control)
{
    return (GetWindowLongW(control, GWL_STYLE) & SS_TYPEMASK) == SS_ICON;
}

} // namespace

// Walks the top-level windows of the calling thread, so it must run in the thread that shows the
// box. Returning FALSE ends the walk at the first visible match; with none, the box stays empty
// and converts to false.
NativeBox NativeBox::find()
{
    NativeBox box;
    EnumThreadWindows(
        GetCurrentThreadId(),
        [](HWND window, LPARAM found) -> BOOL {
            wchar_t className[16] = {};
            GetClassNameW(window, className, 16);
            if (QString::fromWCharArray(className) != QLatin1String("#32770") || !IsWindowVisible(window))
                return TRUE;
            *reinterpret_cast<HWND *>(found) = window;
            return FALSE;
        },
        reinterpret_cast<LPARAM>(&box.m_window));
    return box;
}

QString NativeBox::caption() const
{
    return textOf(m_window);
}

QString NativeBox::text() const
{
    QStringList texts;
    for (HWND control : controls(L"Static")) {
        if (!isIcon(control) && !textOf(control).isEmpty())
            texts << textOf(control);
    }
    return texts.join(u'\n');
}

// Starts from a null rectangle, which leaves the other side of a union unchanged, so the result is
// null if no text is shown.
QRect NativeBox::textRect() const
{
    QRect united;
    for (HWND control : controls(L"Static")) {
        if (!isIcon(control) && !textOf(control).isEmpty())
            united |= rectOf(control);
    }
    return united;
}

bool NativeBox::textShownWhole() const
{
    for (HWND control : controls(L"Static")) {
        if (isIcon(control) || textOf(control).isEmpty())
            continue;
        RECT client{};
        GetClientRect(control, &client);
        HDC context = GetDC(control);
        // A fresh device context does not carry the control's font, so the font is selected for
        // measuring and the previous one put back before the context is released.
        const HGDIOBJ previous
            = SelectObject(context, reinterpret_cast<HGDIOBJ>(SendMessageW(control, WM_GETFONT, 0, 0)));
        const std::wstring text = textOf(control).toStdWString();
        RECT needed = client;
        // DT_CALCRECT only measures: it keeps to the width of the client area and sets the bottom
        // to the height needed. Text that needs 48 pixels in a control 32 high makes the method
        // return false.
        DrawTextW(context, text.c_str(), int(text.size()), &needed,
                  DT_CALCRECT | DT_WORDBREAK | DT_EDITCONTROL | DT_NOPREFIX | DT_EXPANDTABS);
        SelectObject(context, previous);
        ReleaseDC(control, context);
        if (needed.bottom - needed.top > client.bottom - client.top)
            return false;
    }
    return true;
}

// The first shown icon control decides the result. The names are those of iconName(), so log lines
// for the system's boxes and for Qt's read alike.
QString NativeBox::icon() const
{
    for (HWND control : controls(L"Static")) {
        if (!isIcon(control))
            continue;
        const auto shown = reinterpret_cast<HICON>(SendMessageW(control, STM_GETICON, 0, 0));
        const std::pair<LPCWSTR, const char *> icons[] = {{IDI_WARNING, "Warning"},
                                                          {IDI_INFORMATION, "Information"},
                                                          {IDI_ERROR, "Critical"},
                                                          {IDI_QUESTION, "Question"}};
        for (const auto &[id, name] : icons) {
            if (shown && shown == LoadIconW(nullptr, id))
                return QLatin1String(name);
        }
        return QStringLiteral("an icon not the system's");
    }
    return QStringLiteral("no icon");
}

QList<NativeBox::Button> NativeBox::buttons() const
{
    const LRESULT defaultId = SendMessageW(m_window, DM_GETDEFID, 0, 0);
    QList<Button> buttons;
    for (HWND control : controls(L"Button")) {
        // The high word says whether the dialog has a default button at all; without that check an
        // id of 0 could be taken for one. The focus is required too, matching the star that the
        // other describe() sets.
        const bool isDefault
            = HIWORD(defaultId) == DC_HASDEFID && LOWORD(defaultId) == GetDlgCtrlID(control) && GetFocus() == control;
        buttons.append({control, textOf(control), isDefault});
    }
    std::sort(buttons.begin(), buttons.end(),
              [](const Button &a, const Button &b) { return rectOf(a.window).left() < rectOf(b.window).left(); });
    return buttons;
}

QRect NativeBox::frame() const
{
    return rectOf(m_window);
}

QRect NativeBox::workingAreaOf(QWidget *window)
{
    MONITORINFO monitor{};
    // The size must be filled in before the call, as Windows reads it to tell which version of the
    // structure it gets.
    monitor.cbSize = sizeof monitor;
    GetMonitorInfoW(MonitorFromWindow(reinterpret_cast<HWND>(window->winId()), MONITOR_DEFAULTTONEAREST), &monitor);
    return toQRect(monitor.rcWork);
}

// A field that exists but is hidden is passed over. Other methods and the scripted answers take a
// non-null result as the sign of a file dialog, so a plain box has to give null here.
HWND NativeBox::fileNameField() const
{
    if (HWND combo = GetDlgItem(m_window, 0x47c); combo && IsWindowVisible(combo))
        return combo;
    if (HWND edit = GetDlgItem(m_window, 0x480); edit && IsWindowVisible(edit))
        return edit;
    return nullptr;
}

QString NativeBox::fileNameText() const
{
    return textOf(fileNameField());
}

// Replaces the whole text at once. The cast holds because wchar_t has 16 bits on Windows, like the
// units of a QString. Callers check fileNameField() first.
void NativeBox::setFileName(const QString &text) const
{
    SetWindowTextW(fileNameField(), reinterpret_cast<const wchar_t *>(text.utf16()));
}

// Sends one message per UTF-16 unit to whatever has the focus, which need not be the name field.
// Each is handled before the next is sent, so the text has arrived when this returns.
void NativeBox::type(const QString &text) const
{
    const HWND focus = GetFocus();
    for (const QChar c : text)
        SendMessageW(focus, WM_CHAR, WPARAM(c.unicode()), 1);
}

void NativeBox::pressDialogButton(int id) const
{
    SendMessageW(GetDlgItem(m_window, id), BM_CLICK, 0, 0);
}

QString NativeBox::describe() const
{
    if (fileNameField()) {
        const QString name = fileNameText();
        return name.isEmpty() ? QStringLiteral("file dialog") : QStringLiteral("file dialog proposing ") + name;
    }
    QStringList texts;
    for (const Button &button : buttons())
        texts << button.text + (button.isDefault ? QStringLiteral("*") : QString());
    return QStringLiteral("%1 (%2): %3 [%4]").arg(caption(), icon(), text(), texts.join(QStringLiteral(", ")));
}

// Compares the whole caption, including the ampersand of a shortcut, as in "&Ja". Returns false
// without clicking anything when no button fits, which the tick treats as a failed answer.
bool NativeBox::press(const QString &text) const
{
    for (const Button &button : buttons()) {
        if (button.text == text) {
            SendMessageW(button.window, BM_CLICK, 0, 0);
            return true;
        }
    }
    return false;
}

// The messages are posted, not sent, because a dialog handles Escape and Return in its message
// loop, which sees only queued messages. If the focus lies outside the box, the box itself gets
// the key.
void NativeBox::pressKey(WPARAM key) const
{
    HWND focus = GetFocus();
    if (!focus || (focus != m_window && !IsChild(m_window, focus)))
        focus = m_window;
    const UINT scanCode = MapVirtualKeyW(UINT(key), MAPVK_VK_TO_VSC);
    // The low word is the repeat count and the scan code starts at bit 16; a release also sets
    // bits 30 and 31. Escape, with scan code 1, gives 0x00010001 for the press and 0xC0010001 for
    // the release.
    PostMessageW(focus, WM_KEYDOWN, key, LPARAM(1 | (scanCode << 16)));
    PostMessageW(focus, WM_KEYUP, key, LPARAM(1 | (scanCode << 16) | (3u << 30)));
}

// Posted, so this returns while the box is still shown; tick() remembers the answered box for that
// reason.
void NativeBox::close() const
{
    PostMessageW(m_window, WM_SYSCOMMAND, SC_CLOSE, 0);
}

// Searches nested children as well and skips hidden ones. Class names are compared without regard
// to case, as Windows does. The search structure may live on the stack because the enumeration
// ends before the call returns.
QList<HWND> NativeBox::controls(const wchar_t *className) const
{
    struct Search
    {
        QString className;
        QList<HWND> found;
    } search{QString::fromWCharArray(className), {}};
    EnumChildWindows(
        m_window,
        [](HWND control, LPARAM data) -> BOOL {
            auto *search = reinterpret_cast<Search *>(data);
            wchar_t name[32] = {};
            GetClassNameW(control, name, 32);
            if (IsWindowVisible(control)
                && QString::fromWCharArray(name).compare(search->className, Qt::CaseInsensitive) == 0)
                search->found << control;
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.found;
}

#endif

// Keeps a reference only, so the Window must outlive the user, and its controls must exist
// whenever a tick runs.
ScriptedUser::ScriptedUser(Window &window) : m_window(window) {}

ScriptedUser::~ScriptedUser()
{
    stop();
}

// Only queues the answer; it runs later, when a tick meets a dialog. That is why path is captured
// by value, here and in the other answers.
void ScriptedUser::typePath(const QString &path)
{
    Answer answer;
#ifdef Q_OS_WIN
    answer.native = [path](const NativeBox &box) {
        if (!box.fileNameField())
            return false;
        // The system's dialog gets backslashes: C:/tmp/a.txt is entered as C:\tmp\a.txt.
        box.setFileName(QDir::toNativeSeparators(path));
        box.pressDialogButton(IDOK);
        return true;
    };
#endif
    answer.qt = [path](QWidget *modal) {
        auto *dialog = qobject_cast<QFileDialog *>(modal);
        auto *edit = dialog ? dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit")) : nullptr;
        if (!edit)
            return false;
        // A file selected in the dialog's views wins over the typed name,
        // so the proposal is deselected first, as typing over it does.
        for (QAbstractItemView *view : dialog->findChildren<QAbstractItemView *>()) {
            if (view->selectionModel())
                view->selectionModel()->clearSelection();
        }
        // The accept() below is called through QDialog because QFileDialog declares it protected;
        // being virtual, it still runs the file dialog's own version with its checks.
        edit->setText(path);
        // The dialog's own accept, as its "Open"/"Save" button runs it.
        static_cast<QDialog *>(dialog)->accept();
        return true;
    };
    m_answers.push_back(std::move(answer));
}

#ifdef Q_OS_WIN
void ScriptedUser::typeIntoSystemDialog(const QString &text)
{
    answerNative([this, text](const NativeBox &box) {
        if (!box.fileNameField())
            return false;
        box.type(text);
        // Logged before the button is pressed, since the field may be gone once the dialog has
        // accepted.
        m_log << QStringLiteral("typed ") + box.fileNameText();
        box.pressDialogButton(IDOK);
        return true;
    });
}
#endif

void ScriptedUser::typeKeys(const QString &path)
{
    answer([this, path](QWidget *modal) {
        auto *dialog = qobject_cast<QFileDialog *>(modal);
        auto *edit = dialog ? dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit")) : nullptr;
        auto *buttons = dialog ? dialog->findChild<QDialogButtonBox *>() : nullptr;
        if (!edit || !buttons)
            return false;
        // A user types once the dialog has the keyboard; some window
        // systems hand it over only after the dialog is shown.
        dialog->activateWindow();
        // Waits at most five seconds in steps of 20 ms, then types regardless. The waiting lets
        // events through, ticks included; m_answering keeps those from answering this same dialog
        // a second time.
        QElapsedTimer waited;
        waited.start();
        while (QGuiApplication::focusWindow() != dialog->windowHandle() && waited.elapsed() < 5000)
            QTest::qWait(20);
        edit->setFocus();
        // Selects the proposed name, so the first typed character replaces it.
        QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(edit, path);
        // A dialog for opening has the Open button and one for saving has Save; the first lookup
        // gives null in a save dialog.
        QPushButton *accept = buttons->button(QDialogButtonBox::Open);
        if (!accept)
            accept = buttons->button(QDialogButtonBox::Save);
        // The state is noted before Return, which can close the dialog. A disabled button shows
        // that the dialog refused the typed name.
        m_log << QStringLiteral("typed %1 (%2)")
                     .arg(edit->text(),
                          accept && accept->isEnabled() ? QStringLiteral("accept enabled")
                                                        : QStringLiteral("accept disabled"));
        QTest::keyClick(edit, Qt::Key_Return);
        return true;
    });
}

void ScriptedUser::cancelDialog()
{
    Answer answer;
    answer.qt = [](QWidget *modal) {
        auto *dialog = qobject_cast<QFileDialog *>(modal);
        if (!dialog)
            return false;
        dialog->reject();
        return true;
    };
#ifdef Q_OS_WIN
    answer.native = [](const NativeBox &box) {
        if (!box.fileNameField())
            return false;
        box.pressDialogButton(IDCANCEL);
        return true;
    };
#endif
    m_answers.push_back(std::move(answer));
}

// Leaves the native half empty, so if a box of the system turns up instead, the tick logs it as
// not answered as scripted and closes it.
void ScriptedUser::answer(std::function<bool(QWidget *)> answer)
{
    m_answers.push_back({std::move(answer), {}});
}

#ifdef Q_OS_WIN
void ScriptedUser::answerNative(std::function<bool(const NativeBox &)> answer)
{
    m_answers.push_back({{}, std::move(answer)});
}
#endif

void ScriptedUser::press(const QString &text)
{
    Answer answer;
    answer.qt = [text](QWidget *modal) {
        auto *box = qobject_cast<QMessageBox *>(modal);
        if (!box)
            return false;
        for (QAbstractButton *button : box->buttons()) {
            if (button->text() == text) {
                QTest::mouseClick(button, Qt::LeftButton);
                return true;
            }
        }
        return false;
    };
#ifdef Q_OS_WIN
    answer.native = [text](const NativeBox &box) { return box.press(text); };
#endif
    m_answers.push_back(std::move(answer));
}

void ScriptedUser::pressEscape()
{
    pressKey(Qt::Key_Escape);
}

void ScriptedUser::pressEnter()
{
    pressKey(Qt::Key_Return);
}

void ScriptedUser::closeBox()
{
    Answer answer;
    answer.qt = [](QWidget *modal) {
        if (!qobject_cast<QMessageBox *>(modal))
            return false;
        modal->close();
        return true;
    };
#ifdef Q_OS_WIN
    answer.native = [](const NativeBox &box) {
        box.close();
        return true;
    };
#endif
    m_answers.push_back(std::move(answer));
}

// Holds one action: a second call before the first has run replaces it.
void ScriptedUser::duringRun(const QString &what, std::function<void()> action)
{
    m_duringRunName = what;
    m_duringRun = std::move(action);
}

// The click is handled inside mouseClick(), which returns only after the handler, with its dialogs
// and its run, has finished. The first tick therefore has to be queued before the click.
void ScriptedUser::click(QWidget *button)
{
    start();
    QTest::mouseClick(button, Qt::LeftButton);
    stop();
}

bool ScriptedUser::event(QEvent *event)
{
    if (event->type() != kTickType)
        return QObject::event(event);
    if (m_ticking) {
        // The next tick is posted before this one runs: an answer or action may start an event
        // loop of its own, and the chain has to go on inside it.
        QCoreApplication::postEvent(this, new QEvent(kTickType));
        tick();
    }
    return true;
}

void ScriptedUser::pressKey(Qt::Key key)
{
    Answer answer;
    answer.qt = [key](QWidget *modal) {
        if (!qobject_cast<QMessageBox *>(modal))
            return false;
        QTest::keyClick(modal, key);
        return true;
    };
#ifdef Q_OS_WIN
    answer.native = [key](const NativeBox &box) {
        // Only Escape and Return are mapped; any other key would arrive as Return.
        box.pressKey(key == Qt::Key_Escape ? VK_ESCAPE : VK_RETURN);
        return true;
    };
#endif
    m_answers.push_back(std::move(answer));
}

void ScriptedUser::start()
{
    m_ticking = true;
    QCoreApplication::postEvent(this, new QEvent(kTickType));
}

// Both steps are needed: event() has already queued the next tick while one runs, and the flag
// keeps a tick that still arrives from continuing the chain.
void ScriptedUser::stop()
{
    m_ticking = false;
    QCoreApplication::removePostedEvents(this, kTickType);
}

void ScriptedUser::tick()
{
    // Comes before the guard below, so the view is also checked while an answer waits.
    compareViewWithListing();
    // An answer that waits lets ticks through; they must not answer again.
    if (m_answering)
        return;
    if (QWidget *modal = QApplication::activeModalWidget()) {
        // Describes the dialog before answering, because afterwards it may be closed and its state
        // changed.
        m_log << describe(modal);
        m_answering = true;
        // The answer runs where it lies in the vector, so it must not queue further answers, and
        // it is erased only once it has returned. Each dialog uses up one answer, fitting or not,
        // which keeps the rest of the script in step.
        const bool answered = !m_answers.empty() && m_answers.front().qt && m_answers.front().qt(modal);
        m_answering = false;
        if (!m_answers.empty())
            m_answers.erase(m_answers.begin());
        if (!answered) {
            // Never leave a test hanging in a dialog nobody answers.
            m_log << QStringLiteral("(not answered as scripted)");
            if (auto *dialog = qobject_cast<QDialog *>(modal))
                dialog->reject();
            else
                modal->close();
        }
        return;
    }
#ifdef Q_OS_WIN
    if (const NativeBox box = NativeBox::find()) {
        // A box being closed is still shown until its loop ends.
        if (box.window() == m_answeredBox)
            return;
        m_log << box.describe();
        m_answering = true;
        const bool answered = !m_answers.empty() && m_answers.front().native && m_answers.front().native(box);
        m_answering = false;
        if (!m_answers.empty())
            m_answers.erase(m_answers.begin());
        if (!answered) {
            m_log << QStringLiteral("(not answered as scripted)");
            box.close();
        }
        m_answeredBox = box.window();
        return;
    }
    // Reached once no box is shown. Forgetting the handle matters because Windows may give the
    // same one to a later box, which would then be skipped.
    m_answeredBox = nullptr;
#endif
    if (m_everyTick)
        m_everyTick();
    // The blank label after a resize does not count as a run, while a text such as "42 %" does.
    if (m_duringRun && m_window.lPrz->text().endsWith(QStringLiteral(" %"))) {
        // The action is taken out before it runs: it may let events through, and a tick arriving
        // then would start it again.
        const std::function<void()> action = std::exchange(m_duringRun, {});
        m_log << QStringLiteral("during the run: ") + m_duringRunName;
        action();
    }
}

// Compares the counts and the last row only, which stays cheap however long the listing is; a
// difference further up goes unnoticed here. Two empty sides match without reading a row.
// Mismatches are collected rather than failing at once, and one that lasts is noted again at each
// tick.
void ScriptedUser::compareViewWithListing()
{
    const Listing &listing = m_window.ftMain->listing();
    const QAbstractItemModel *model = m_window.lTxt->model();
    const int rows = model->rowCount();
    if (rows != listing.count()) {
        m_viewMismatches << QStringLiteral("view %1 rows, listing %2 lines").arg(rows).arg(listing.count());
    } else if (rows > 0 && model->index(rows - 1, 0).data().toString() != listing.at(rows - 1)) {
        m_viewMismatches << QStringLiteral("last row differs from line %1").arg(rows - 1);
    }
}

} // namespace xa::test
