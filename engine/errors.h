#pragma once

#include <QString>
#include <QStringView>

#include <exception>
#include <utility>

namespace xa {

// An error that leaves a click handler and reaches the default error display.
// Carries the German message shown to the user.
class EngineError : public std::exception
{
public:
    explicit EngineError(QString message) : m_message(std::move(message)), m_utf8(m_message.toUtf8()) {}
    const QString &message() const noexcept { return m_message; }
    const char *what() const noexcept override { return m_utf8.constData(); }

private:
    QString m_message;
    QByteArray m_utf8;
};

// The event file could not be loaded as XML; nothing was appended to the listing.
class LoadError : public EngineError
{
public:
    // reason: the German reason; line: the line of the failure counted from 1,
    // 0 when the failure has no place in the file; excerpt: the start of that line.
    LoadError(QString reason, int line, QString excerpt)
            : EngineError(compose(reason, line, excerpt, u"\r\n")), m_reason(std::move(reason)), m_line(line),
              m_excerpt(std::move(excerpt))
    {}
    const QString &reason() const noexcept { return m_reason; }
    int line() const noexcept { return m_line; }
    const QString &excerpt() const noexcept { return m_excerpt; }
    // The reason, "Zeile: N" and the excerpt, each ended by lineBreak but the last.
    QString text(QStringView lineBreak) const { return compose(m_reason, m_line, m_excerpt, lineBreak); }

private:
    static QString compose(const QString &reason, int line, const QString &excerpt, QStringView lineBreak)
    {
        QString text = reason;
        text += lineBreak;
        text += QStringLiteral("Zeile: ") + QString::number(line);
        text += lineBreak;
        text += excerpt;
        return text;
    }

    QString m_reason;
    int m_line;
    QString m_excerpt;
};

// The listing text file could not be created or written.
class SaveError : public EngineError
{
public:
    using EngineError::EngineError;
};

} // namespace xa
