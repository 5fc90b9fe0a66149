#pragma once

// Helpers shared by the window tests: a fresh shown TftMain with its controls
// looked up by objectName, and a scripted user who answers the real modal
// dialogs and clicks while a run lets events through.

#include "mainwindow/tftmain.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QDialogButtonBox>
#include <QElapsedTimer>
#include <QEvent>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QWindow>

#include <algorithm>
#include <functional>
#include <memory>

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

    // Empty when every control was found, else what is missing.
    QString open()
    {
        ftMain = std::make_unique<TftMain>();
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
        if (!missing.isEmpty())
            return QStringLiteral("not found in ftMain: ") + missing.join(QStringLiteral(", "));
        ftMain->show();
        if (!QTest::qWaitForWindowExposed(ftMain.get()))
            return QStringLiteral("ftMain was never exposed");
        return {};
    }

    // The lines the list view shows.
    QStringList viewLines() const
    {
        QStringList lines;
        const QAbstractItemModel *model = lTxt->model();
        for (int row = 0; row < model->rowCount(); ++row)
            lines << model->index(row, 0).data().toString();
        return lines;
    }

    QStringList lines() const
    {
        QStringList lines;
        for (qsizetype i = 0; i < ftMain->listing().count(); ++i)
            lines << ftMain->listing().at(i);
        return lines;
    }

private:
    template<typename T>
    void find(T *&slot, const char *name, QStringList &missing)
    {
        slot = ftMain->findChild<T *>(QString::fromLatin1(name));
        if (!slot)
            missing
                << QStringLiteral("%1 \"%2\"").arg(QLatin1String(T::staticMetaObject.className()), QLatin1String(name));
    }
};

inline QString iconName(QMessageBox::Icon icon)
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

// What the user sees in a modal dialog, as one line of the log:
//   "dSav proposing /dir/name.txt"             a file dialog and its proposed file
//   "Warnung (Warning): text [OK*]"            a message box: caption, icon, text and
//                                              its buttons left to right; * marks the
//                                              default button, which also has the focus
inline QString describe(QWidget *modal)
{
    if (auto *dialog = qobject_cast<QFileDialog *>(modal)) {
        auto *edit = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
        QString line = dialog->objectName();
        if (edit && !edit->text().isEmpty())
            line += QStringLiteral(" proposing ") + dialog->selectedFiles().value(0);
        return line;
    }
    if (auto *box = qobject_cast<QMessageBox *>(modal)) {
        QList<QAbstractButton *> buttons = box->buttons();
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

// Plays the user in front of the window while a click is handled. A chain of
// posted events ("ticks") runs wherever the program lets events through: in a
// modal dialog's loop, where the tick answers the dialog with the next queued
// answer, and in ShowProgress, where it can click once during the run. Every
// dialog and every click during a run is written to m_log. The view is compared
// with the listing at every tick.
class ScriptedUser : public QObject
{
public:
    explicit ScriptedUser(Window &window) : m_window(window) {}
    ~ScriptedUser() override { stop(); }

    QStringList m_log;
    QStringList m_viewMismatches;

    // Types path into the file dialog's name field and confirms it.
    void typePath(const QString &path)
    {
        m_answers.push_back([path](QWidget *modal) {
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
            edit->setText(path);
            // The dialog's own accept, as its "Open"/"Save" button runs it.
            static_cast<QDialog *>(dialog)->accept();
            return true;
        });
    }

    // Types path into the file dialog's name field key by key, over what it
    // proposes, and presses Return, as a user does; the log notes what the
    // field holds and whether the dialog's accept button took it.
    void typeKeys(const QString &path)
    {
        m_answers.push_back([this, path](QWidget *modal) {
            auto *dialog = qobject_cast<QFileDialog *>(modal);
            auto *edit = dialog ? dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit")) : nullptr;
            auto *buttons = dialog ? dialog->findChild<QDialogButtonBox *>() : nullptr;
            if (!edit || !buttons)
                return false;
            // A user types once the dialog has the keyboard; some window
            // systems hand it over only after the dialog is shown.
            dialog->activateWindow();
            QElapsedTimer waited;
            waited.start();
            while (QGuiApplication::focusWindow() != dialog->windowHandle() && waited.elapsed() < 5000)
                QTest::qWait(20);
            edit->setFocus();
            QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
            QTest::keyClicks(edit, path);
            QPushButton *accept = buttons->button(QDialogButtonBox::Open);
            if (!accept)
                accept = buttons->button(QDialogButtonBox::Save);
            m_log << QStringLiteral("typed %1 (%2)")
                         .arg(edit->text(),
                              accept && accept->isEnabled() ? QStringLiteral("accept enabled")
                                                            : QStringLiteral("accept disabled"));
            QTest::keyClick(edit, Qt::Key_Return);
            return true;
        });
    }

    void cancelDialog()
    {
        m_answers.push_back([](QWidget *modal) {
            auto *dialog = qobject_cast<QFileDialog *>(modal);
            if (!dialog)
                return false;
            dialog->reject();
            return true;
        });
    }

    // Any answer: returns false when modal is not what it expected.
    void answer(std::function<bool(QWidget *)> answer) { m_answers.push_back(std::move(answer)); }

    // Clicks the message box button with this text ("&Ja", "OK").
    void press(const QString &text)
    {
        m_answers.push_back([text](QWidget *modal) {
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
        });
    }

    void pressEscape()
    {
        m_answers.push_back([](QWidget *modal) {
            if (!qobject_cast<QMessageBox *>(modal))
                return false;
            QTest::keyClick(modal, Qt::Key_Escape);
            return true;
        });
    }

    // The box's close button: the window system asks the box to close.
    void closeBox()
    {
        m_answers.push_back([](QWidget *modal) {
            if (!qobject_cast<QMessageBox *>(modal))
                return false;
            modal->close();
            return true;
        });
    }

    // Runs action once, at the first tick while the progress label shows a
    // percentage, that is inside ShowProgress of a running import or conversion.
    void duringRun(const QString &what, std::function<void()> action)
    {
        m_duringRunName = what;
        m_duringRun = std::move(action);
    }

    // Runs at every tick while no modal dialog is open, during a run or not.
    std::function<void()> m_everyTick;

    // A real mouse click on button, with the ticks running while it is handled.
    void click(QWidget *button)
    {
        start();
        QTest::mouseClick(button, Qt::LeftButton);
        stop();
    }

protected:
    bool event(QEvent *event) override
    {
        if (event->type() != kTickType)
            return QObject::event(event);
        if (m_ticking) {
            QCoreApplication::postEvent(this, new QEvent(kTickType));
            tick();
        }
        return true;
    }

private:
    static constexpr QEvent::Type kTickType = QEvent::Type(QEvent::User + 17);

    void start()
    {
        m_ticking = true;
        QCoreApplication::postEvent(this, new QEvent(kTickType));
    }

    void stop()
    {
        m_ticking = false;
        QCoreApplication::removePostedEvents(this, kTickType);
    }

    void tick()
    {
        compareViewWithListing();
        // An answer that waits lets ticks through; they must not answer again.
        if (m_answering)
            return;
        if (QWidget *modal = QApplication::activeModalWidget()) {
            m_log << describe(modal);
            m_answering = true;
            const bool answered = !m_answers.empty() && m_answers.front()(modal);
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
        if (m_everyTick)
            m_everyTick();
        if (m_duringRun && m_window.lPrz->text().endsWith(QStringLiteral(" %"))) {
            const std::function<void()> action = std::exchange(m_duringRun, {});
            m_log << QStringLiteral("during the run: ") + m_duringRunName;
            action();
        }
    }

    void compareViewWithListing()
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

    Window &m_window;
    std::vector<std::function<bool(QWidget *)>> m_answers;
    std::function<void()> m_duringRun;
    QString m_duringRunName;
    bool m_ticking = false;
    bool m_answering = false;
};

} // namespace xa::test
