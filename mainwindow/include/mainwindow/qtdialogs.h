#pragma once

// The window's side of the handlers' dialogs: the open and save dialogs and the
// message boxes.

#include "engine/clickhandlers.h"

#include <QFileDialog>
#include <QPointer>

#include <exception>
#include <functional>

class QWidget;

namespace xa {

// The open or save dialog: the system's on Windows, Qt's file dialog
// elsewhere. It asks nothing before an existing file is chosen and adds no
// extension: the save handler asks.
class QtFileDialog : public FileDialog
{
public:
    enum class Mode { Open, Save };
    QtFileDialog(QWidget *owner, Mode mode, QString filter);

    bool Execute() override;

    // Runs before the dialog shows, so the window behind it is current.
    void setBeforeModal(std::function<void()> hook) { m_beforeModal = std::move(hook); }

private:
    QPointer<QWidget> m_owner;
    Mode m_mode;
    std::function<void()> m_beforeModal;
};

// The warning box and the confirmation box: the message as plain text with
// its own line breaks, centred in the working area of the owner's screen.
class QtMessageBoxes : public MessageBoxes
{
public:
    explicit QtMessageBoxes(QWidget *owner) : m_owner(owner) {}
    void warning(const QString &message) override;
    bool confirm(const QString &message) override;
    void setBeforeModal(std::function<void()> hook) { m_beforeModal = std::move(hook); }

private:
    QPointer<QWidget> m_owner;
    std::function<void()> m_beforeModal;
};

// The text the default error display shows for an error: the innermost
// non-empty message, with "." appended when its last character's code is
// above that of ".".
QString defaultErrorText(const std::exception_ptr &error);
QString defaultErrorText(const QString &message);

// The executable's name before its first ".", all but the first character in
// lower case: "AbcDef.exe" gives "Abcdef".
QString applicationTitle(const QString &executablePath);

// Shows error in the default error display: a box that belongs to the active
// window, centred in the working area of that window's screen.
void showDefaultError(const std::exception_ptr &error);

} // namespace xa
