#pragma once

#include <QString>

#include <exception>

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
    using EngineError::EngineError;
};

// The listing text file could not be created or written.
class SaveError : public EngineError
{
public:
    using EngineError::EngineError;
};

} // namespace xa
