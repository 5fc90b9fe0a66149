// The German texts the engine shows, built from their parts.

#include "engine/messages.h"

#include "engine/errors.h"

#include <QDir>
#include <QFileInfo>

namespace xa {

// Puts paths and reasons into fixed German sentences for the user; the reason comes ready-made
// from the caller and ends the message.
OutOfMemoryError::OutOfMemoryError() : EngineError(kOutOfMemory.toString()) {}

QString overwriteQuestion(const QString &path)
{
    return path + QStringLiteral("\r\nexisitiert bereits. Überschreiben?");
}

QString cannotCreateMessage(const QString &path, const QString &reason)
{
    // Both values go into one arg() call, so a "%2" inside the path is not taken for the place of
    // the reason.
    return QStringLiteral("Datei \"%1\" kann nicht erstellt werden. %2")
        .arg(QDir::toNativeSeparators(QFileInfo(path).absoluteFilePath()), reason);
}

QString cannotHoldMessage(const QString &folder, const QString &reason)
{
    return QStringLiteral("Im temporären Ordner „%1“ kann die Liste nicht zwischengespeichert werden. %2")
        .arg(QDir::toNativeSeparators(folder), reason);
}

QString errorNumberReason(unsigned long code)
{
    return QStringLiteral("Fehler %1").arg(code);
}

} // namespace xa
