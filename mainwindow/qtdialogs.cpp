#include "mainwindow/qtdialogs.h"

#include "engine/errors.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>

namespace xa {

namespace {

// A message box that shows its text as plain text, with its own line breaks
// (a path may hold "<i>" or "&amp;"), centred in the working area of the
// screen of the window it belongs to rather than over that window.
class PlainMessageBox : public QMessageBox
{
    Q_OBJECT

public:
    PlainMessageBox(Icon icon, const QString &title, const QString &text, QWidget *owner)
            : QMessageBox(icon, title, QString(), NoButton, owner)
    {
        setTextFormat(Qt::PlainText);
        setText(text);
    }

protected:
    void showEvent(QShowEvent *event) override
    {
        // The box takes its final size here; a position set after it stands.
        QMessageBox::showEvent(event);
        const QWidget *owner = parentWidget();
        const QScreen *screen = owner ? owner->screen() : this->screen();
        if (!screen)
            return;
        // The frame, title bar included, where the system already knows it;
        // move() places the frame.
        QRect box(QPoint(), frameGeometry().size());
        box.moveCenter(screen->availableGeometry().center());
        move(box.topLeft());
    }
};

// "Description|pattern|Description|pattern" as Qt's name filters.
QStringList qtNameFilters(const QString &filter)
{
    static const QRegularExpression trailingPatterns(QStringLiteral(R"(\s*\(([^()]*)\)\s*$)"));
    const QStringList parts = filter.split(u'|');
    QStringList filters;
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        QString description = parts[i];
        const QString patterns = QString(parts[i + 1]).replace(u';', u' ');
        const QRegularExpressionMatch shown = trailingPatterns.match(description);
        // Qt takes the patterns from the parentheses at the end of a filter;
        // where the description shows other ones, the real ones are added.
        if (!shown.hasMatch() || shown.captured(1).compare(patterns, Qt::CaseInsensitive) != 0)
            description += QStringLiteral(" (%1)").arg(patterns);
        filters << description;
    }
    return filters;
}

} // namespace

QtFileDialog::QtFileDialog(QWidget *owner, Mode mode, QString filter)
        : FileDialog(std::move(filter)), m_owner(owner), m_mode(mode)
{}

bool QtFileDialog::Execute()
{
    if (m_beforeModal)
        m_beforeModal();
    QFileDialog dialog(m_owner);
    dialog.setObjectName(m_mode == Mode::Open ? QStringLiteral("dLad") : QStringLiteral("dSav"));
    dialog.setAcceptMode(m_mode == Mode::Open ? QFileDialog::AcceptOpen : QFileDialog::AcceptSave);
    // The handlers test the chosen file themselves.
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setOption(QFileDialog::DontConfirmOverwrite);
    dialog.setNameFilters(qtNameFilters(Filter()));
    // Qt takes and gives paths with "/"; the program and the user see them
    // as the system writes them, so they are converted here and nowhere else.
    if (!InitialDir().isEmpty())
        dialog.setDirectory(QDir::fromNativeSeparators(InitialDir()));
    if (!FileName().isEmpty())
        dialog.selectFile(QDir::fromNativeSeparators(FileName()));
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return false;
    SetFileName(QDir::toNativeSeparators(dialog.selectedFiles().constFirst()));
    return true;
}

void QtMessageBoxes::warning(const QString &message)
{
    if (m_beforeModal)
        m_beforeModal();
    PlainMessageBox box(QMessageBox::Warning, QStringLiteral("Warnung"), message, m_owner);
    box.setObjectName(QStringLiteral("Warnung"));
    QPushButton *ok = box.addButton(QStringLiteral("OK"), QMessageBox::AcceptRole);
    box.setDefaultButton(ok);
    box.setEscapeButton(ok);
    box.exec();
}

bool QtMessageBoxes::confirm(const QString &message)
{
    if (m_beforeModal)
        m_beforeModal();
    PlainMessageBox box(QMessageBox::Question, QStringLiteral("Bestätigen"), message, m_owner);
    box.setObjectName(QStringLiteral("Bestätigen"));
    // Action roles keep "&Ja" left of "&Nein" whatever button order the desktop prefers.
    QPushButton *yes = box.addButton(QStringLiteral("&Ja"), QMessageBox::ActionRole);
    QPushButton *no = box.addButton(QStringLiteral("&Nein"), QMessageBox::ActionRole);
    box.setDefaultButton(yes);
    // Escape and the close button answer No.
    box.setEscapeButton(no);
    box.exec();
    return box.clickedButton() == yes;
}

namespace {

// The message of error and of the errors it wraps, innermost first.
void collectMessages(const std::exception_ptr &error, QStringList &messages)
{
    try {
        std::rethrow_exception(error);
    } catch (const EngineError &e) {
        try {
            std::rethrow_if_nested(e);
        } catch (...) {
            collectMessages(std::current_exception(), messages);
        }
        messages << e.message();
    } catch (const std::exception &e) {
        try {
            std::rethrow_if_nested(e);
        } catch (...) {
            collectMessages(std::current_exception(), messages);
        }
        messages << QString::fromLocal8Bit(e.what());
    } catch (...) {
        messages << QString();
    }
}

} // namespace

QString defaultErrorText(const QString &message)
{
    if (!message.isEmpty() && message.back().unicode() > u'.')
        return message + u'.';
    return message;
}

QString defaultErrorText(const std::exception_ptr &error)
{
    QStringList messages;
    collectMessages(error, messages);
    for (const QString &message : std::as_const(messages)) {
        if (!message.isEmpty())
            return defaultErrorText(message);
    }
    return {};
}

QString applicationTitle(const QString &executablePath)
{
    QString name = QFileInfo(executablePath).fileName();
    name.truncate(name.indexOf(u'.') < 0 ? name.size() : name.indexOf(u'.'));
    if (name.size() > 1)
        name = name.left(1) + name.mid(1).toLower();
    return name;
}

void showDefaultError(const std::exception_ptr &error)
{
    PlainMessageBox box(QMessageBox::Critical, applicationTitle(QCoreApplication::applicationFilePath()),
                        defaultErrorText(error), QApplication::activeWindow());
    box.setObjectName(QStringLiteral("Fehler"));
    QPushButton *ok = box.addButton(QStringLiteral("OK"), QMessageBox::AcceptRole);
    box.setDefaultButton(ok);
    box.setEscapeButton(ok);
    box.exec();
}

} // namespace xa

#include "qtdialogs.moc"
