// The file dialogs and message boxes the handlers ask through, with Qt (and on
// Windows the system's own).

#include "mainwindow/qtdialogs.h"

#include "engine/errors.h"
#ifdef Q_OS_WIN
#include "windowsboxes.h"
#include "windowsfiledialog.h"
#endif

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QGridLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QTextLayout>
#include <QtMath>

namespace xa {

namespace {

// The text of a message box as the system's box shows it: plain text, each
// line break one break, lines wrapped at blanks and, where a word alone is
// wider than the box allows (a long path), inside the word. Qt's own label
// wraps only at blanks and cuts such a word off at the box's edge.
class MessageText : public QLabel
{
    Q_OBJECT

public:
    explicit MessageText(const QLabel &shown, QWidget *parent) : QLabel(shown.text(), parent)
    {
        setTextFormat(Qt::PlainText);
        setFont(shown.font());
        setContentsMargins(shown.contentsMargins());
        setAlignment(shown.alignment());
        setSizePolicy(shown.sizePolicy());
    }

    QSize sizeHint() const override
    {
        const QMargins margins = contentsMargins();
        const int width = qMin(naturalWidth(), wrapWidth()) + margins.left() + margins.right();
        return {width, heightForWidth(width)};
    }
    QSize minimumSizeHint() const override { return sizeHint(); }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override
    {
        const QMargins margins = contentsMargins();
        return qCeil(layOut(width - margins.left() - margins.right(), nullptr)) + margins.top() + margins.bottom();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setPen(palette().color(foregroundRole()));
        const QRect area = contentsRect();
        const qreal height = layOut(area.width(), nullptr);
        // Centred beside a taller icon, as Qt's label stands.
        const qreal top = area.top() + qMax<qreal>(0, (area.height() - height) / 2);
        layOut(area.width(), &painter, QPointF(area.left(), top));
    }

private:
    // The lines the text holds by its own breaks; CR LF is one break.
    QStringList paragraphs() const
    {
        QString plain = text();
        plain.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
        plain.replace(u'\r', u'\n');
        return plain.split(u'\n');
    }

    int naturalWidth() const
    {
        const QFontMetricsF metrics(font());
        qreal widest = 0;
        for (const QString &paragraph : paragraphs())
            widest = qMax(widest, metrics.horizontalAdvance(paragraph));
        return qCeil(widest);
    }

    // The widest the text may grow before it wraps: what Qt allows a message
    // box's text, at the screen's resolution.
    int wrapWidth() const
    {
        const QScreen *shownOn = screen();
        if (!shownOn)
            return 500;
        return qMin(shownOn->availableGeometry().width() / 2, qRound(500 * shownOn->logicalDotsPerInch() / 96));
    }

    // Lays the text out into lines of width; draws them from origin when a
    // painter is given. Returns the height of all lines.
    qreal layOut(int width, QPainter *painter, QPointF origin = {}) const
    {
        QTextOption option;
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        qreal y = 0;
        for (const QString &paragraph : paragraphs()) {
            QTextLayout layout(paragraph, font(), const_cast<MessageText *>(this));
            layout.setTextOption(option);
            layout.beginLayout();
            for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
                line.setLineWidth(qMax(width, 1));
                line.setPosition(QPointF(0, y));
                y += line.height();
            }
            layout.endLayout();
            if (painter)
                layout.draw(painter, origin);
        }
        return y;
    }
};

// A message box that shows its text as plain text, with its own line breaks
// (a path may hold "<i>" or "&amp;") and long words wrapped, centred in the
// working area of the screen of the window it belongs to rather than over
// that window.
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
        showTextWrapped();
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

private:
    // Qt's label stays, hidden, for what the box reads from it (its text,
    // copying); the user sees the wrapped text in its place.
    void showTextWrapped()
    {
        auto *label = findChild<QLabel *>(QStringLiteral("qt_msgbox_label"), Qt::FindDirectChildrenOnly);
        auto *grid = qobject_cast<QGridLayout *>(layout());
        if (m_text || !label || !grid || grid->indexOf(label) < 0)
            return;
        int row = 0;
        int column = 0;
        int rowSpan = 0;
        int columnSpan = 0;
        grid->getItemPosition(grid->indexOf(label), &row, &column, &rowSpan, &columnSpan);
        m_text = new MessageText(*label, this);
        grid->addWidget(m_text, row, column, rowSpan, columnSpan);
        label->hide();
        // Shown now, not later as a child added to a box being shown would
        // be: the box measures its text right after this.
        m_text->show();
    }

    MessageText *m_text = nullptr;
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
#ifdef Q_OS_WIN
    // The system's own dialog, as a Windows program has it. Qt's file dialog
    // only where native dialogs are turned off (the tests that drive Qt's).
    if (!QCoreApplication::testAttribute(Qt::AA_DontUseNativeDialogs)) {
        const std::optional<QString> chosen = windows::showFileDialog(
            m_mode == Mode::Open ? windows::FileDialogMode::Open : windows::FileDialogMode::Save, m_owner, Filter(),
            InitialDir(), FileName());
        if (!chosen)
            return false;
        SetFileName(*chosen);
        return true;
    }
#endif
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
#ifdef Q_OS_WIN
    if (windows::showTaskDialog(windows::TaskBox::Warning, message, m_owner))
        return;
#endif
    PlainMessageBox box(QMessageBox::Warning, QStringLiteral("Warnung"), message, m_owner);
    box.setObjectName(QStringLiteral("warningBox"));
    QPushButton *ok = box.addButton(QStringLiteral("OK"), QMessageBox::AcceptRole);
    box.setDefaultButton(ok);
    box.setEscapeButton(ok);
    box.exec();
}

bool QtMessageBoxes::confirm(const QString &message)
{
    if (m_beforeModal)
        m_beforeModal();
#ifdef Q_OS_WIN
    if (const std::optional<bool> yes = windows::showTaskDialog(windows::TaskBox::Confirmation, message, m_owner))
        return *yes;
#endif
    PlainMessageBox box(QMessageBox::Question, QStringLiteral("Bestätigen"), message, m_owner);
    box.setObjectName(QStringLiteral("confirmationBox"));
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
    const QString title = applicationTitle(QCoreApplication::applicationFilePath());
#ifdef Q_OS_WIN
    if (windows::showErrorBox(title, defaultErrorText(error), QApplication::activeWindow()))
        return;
#endif
    PlainMessageBox box(QMessageBox::Critical, title, defaultErrorText(error), QApplication::activeWindow());
    box.setObjectName(QStringLiteral("errorBox"));
    QPushButton *ok = box.addButton(QStringLiteral("OK"), QMessageBox::AcceptRole);
    box.setDefaultButton(ok);
    box.setEscapeButton(ok);
    box.exec();
}

} // namespace xa

#include "qtdialogs.moc"
