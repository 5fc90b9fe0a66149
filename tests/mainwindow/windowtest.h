#pragma once

// Helpers shared by the window tests: a fresh shown TftMain with its controls
// looked up by objectName, and a scripted user who answers the real modal
// dialogs and clicks while a run lets events through.

#include "mainwindow/tftmain.h"

#include <QLabel>
#include <QListView>
#include <QMessageBox>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTest>

#include <functional>
#include <memory>
#include <vector>

#ifdef Q_OS_WIN
#include <QList>
#include <QRect>

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#endif

namespace xa::test {

// A shown main window and its controls. open() reports every objectName it
// cannot find, so a renamed control fails with its name.
struct Window
{
    std::unique_ptr<TftMain> ftMain;
    TPanel *pTxt = nullptr;
    QListView *lTxt = nullptr;
    TPanel *pBtn = nullptr;
    TPanel *pPrz = nullptr;
    QWidget *sPrz = nullptr;
    QLabel *lPrz = nullptr;
    TGroupColorButton *bBrk = nullptr;
    TColorButton *bLad = nullptr;
    TColorButton *bCnv = nullptr;
    TColorButton *bSav = nullptr;
    TColorButton *bEnd = nullptr;

    // Shows window (a plain TftMain when null) and finds its controls: empty
    // when every control was found, else what is missing.
    QString open(std::unique_ptr<TftMain> window = {});

    // The lines the list view shows.
    QStringList viewLines() const;

    // The lines of the window's listing.
    QStringList lines() const;

private:
    // Looks up one control by its objectName; notes it in missing when absent.
    template<typename T>
    void find(T *&slot, const char *name, QStringList &missing);
};

// The name QMessageBox::Icon gives the icon ("Warning", "no icon").
QString iconName(QMessageBox::Icon icon);

// What the user sees in a modal dialog, as one line of the log:
//   "dSav proposing /dir/name.txt"             a file dialog and its proposed file
//   "Warnung (Warning): text [OK*]"            a message box: caption, icon, text and
//                                              its buttons left to right; * marks the
//                                              default button, which also has the focus
QString describe(QWidget *modal);

// Outside Windows the boxes are Qt's, and there is no NativeBox to find.
class NativeBox;

#ifdef Q_OS_WIN
// A box that the system draws, a task dialog or a message box, read and
// answered through its window and the controls in it, as a screen reader
// would: static texts, an icon, buttons. Wine builds both boxes from such
// controls.
class NativeBox
{
public:
    struct Button
    {
        HWND window;
        QString text;
        bool isDefault; // the dialog's default button, holding the focus
    };

    // The shown dialog window of this thread, or an empty box.
    static NativeBox find();

    explicit operator bool() const { return m_window != nullptr; }
    HWND window() const { return m_window; }

    // The text of the title bar.
    QString caption() const;

    // The texts of the shown static controls, one after the other.
    QString text() const;

    // Where the text controls stand, on the screen.
    QRect textRect() const;

    // Whether each text control is tall enough for its text laid out at its
    // width in its font, with lines broken at blanks and, where a word alone
    // is wider, inside the word; a control that is too short cuts text off.
    bool textShownWhole() const;

    // The icon as the names of QMessageBox::Icon: the system's icons are
    // shared, so the one shown is the very handle the system gives out.
    QString icon() const;

    // The buttons, left to right.
    QList<Button> buttons() const;

    // The whole box, title bar and frame included, on the screen.
    QRect frame() const;

    // The working area of the monitor the main window stands on.
    static QRect workingAreaOf(QWidget *window);

    // The field of a file dialog that holds the file name: a combo box with
    // an edit in it (cmb13) or an edit (edt1); null in any other box.
    HWND fileNameField() const;

    // What the file name field holds.
    QString fileNameText() const;

    // Puts text into the file name field, as typing over a selected proposal does.
    void setFileName(const QString &text) const;

    // Types text where the focus is, character by character.
    void type(const QString &text) const;

    // The dialog's own button for accepting or cancelling.
    void pressDialogButton(int id) const;

    // "Warnung (Warning): text [OK*]", as describe() writes Qt's boxes; a
    // file dialog as "file dialog proposing name".
    QString describe() const;

    // A click on the button with this text, as the mouse gives it.
    bool press(const QString &text) const;

    // A key pressed and released where the focus is, as the keyboard gives it.
    void pressKey(WPARAM key) const;

    // The close button in the title bar.
    void close() const;

private:
    // The shown child controls of the box of one window class.
    QList<HWND> controls(const wchar_t *className) const;

    HWND m_window = nullptr;
};
#endif

// Plays the user in front of the window while a click is handled. A chain of
// posted events ("ticks") runs wherever the program lets events through: in a
// modal dialog's loop, where the tick answers the dialog with the next queued
// answer, and in ShowProgress, where it can click once during the run. Every
// dialog and every click during a run is written to m_log. The view is compared
// with the listing at every tick. On Windows the boxes are the system's: Qt's
// posted events run in their loop too, and the ticks find them by their
// window class.
class ScriptedUser : public QObject
{
public:
    explicit ScriptedUser(Window &window);
    ~ScriptedUser() override;

    // Every dialog the user saw and every click during a run, one a line.
    QStringList m_log;
    // Where the view and the listing differed at a tick.
    QStringList m_viewMismatches;

    // Types path into the file dialog's name field and confirms it.
    void typePath(const QString &path);

#ifdef Q_OS_WIN
    // Types text key by key into the system's file dialog, wherever it puts
    // the focus, and presses its accept button; the log notes what the name
    // field holds then.
    void typeIntoSystemDialog(const QString &text);
#endif

    // Types path into the file dialog's name field key by key, over what it
    // proposes, and presses Return, as a user does; the log notes what the
    // field holds and whether the dialog's accept button took it.
    void typeKeys(const QString &path);

    // Cancels the file dialog.
    void cancelDialog();

    // Any answer: returns false when modal is not what it expected.
    void answer(std::function<bool(QWidget *)> answer);
#ifdef Q_OS_WIN
    // Any answer to a box of the system.
    void answerNative(std::function<bool(const NativeBox &)> answer);
#endif

    // Clicks the message box button with this text ("&Ja", "OK").
    void press(const QString &text);

    // Escape or Return pressed in the message box.
    void pressEscape();
    void pressEnter();

    // The box's close button: the window system asks the box to close.
    void closeBox();

    // Runs action once, at the first tick while the progress label shows a
    // percentage, that is inside ShowProgress of a running import or conversion.
    void duringRun(const QString &what, std::function<void()> action);

    // Runs at every tick while no modal dialog is open, during a run or not.
    std::function<void()> m_everyTick;

    // A real mouse click on button, with the ticks running while it is handled.
    void click(QWidget *button);

protected:
    bool event(QEvent *event) override;

private:
    // An answer to Qt's dialogs and one to the system's boxes; either may be
    // missing, and then that kind of dialog is not what the script expected.
    struct Answer
    {
        std::function<bool(QWidget *)> qt;
        std::function<bool(const NativeBox &)> native; // set only on Windows
    };

    // Escape or Return as the answer to the next message box.
    void pressKey(Qt::Key key);
    // Starts and stops the chain of ticks.
    void start();
    void stop();
    // One tick: answers an open dialog, else runs the actions of the run.
    void tick();
    // Notes in m_viewMismatches where the view does not show the listing.
    void compareViewWithListing();

    Window &m_window;
    std::vector<Answer> m_answers;
#ifdef Q_OS_WIN
    HWND m_answeredBox = nullptr;
#endif
    std::function<void()> m_duringRun;
    QString m_duringRunName;
    bool m_ticking = false;
    bool m_answering = false;
};

} // namespace xa::test
