#pragma once

// The texts the engine shows the user, kept in one place so that the window
// and the batch tool cannot word one rule in two ways. They are read by
// users and scripts alike: change none of them lightly. The reasons of a
// load error are a catalogue of their own, LoadFault in engine/errors.h.

#include <QString>
#include <QStringView>

namespace xa {

// Memory ran out, or a thread could not start (OutOfMemoryError).
inline constexpr QStringView kOutOfMemory = u"Nicht genügend Arbeitsspeicher!";
// The chosen event file is missing, or a folder.
inline constexpr QStringView kFileNotFound = u"Datei nicht gefunden!";
// The chosen event file does not end in ".xml".
inline constexpr QStringView kNoXmlFile = u"Keine XML-Datei ausgewählt!";
// Reading failed after the event file had loaded.
inline constexpr QStringView kReadFailed = u"Beim Einlesen ist ein Fehler aufgetreten!";
// The listing could not be written to its end.
inline constexpr QStringView kStreamWriteError = u"Stream-Schreibfehler";
// Why a save refuses the event file it was read from.
inline constexpr QStringView kIsTheEventFile = u"Sie ist die eingelesene Ereignisdatei, die nicht überschrieben wird.";
// Why a save into a FIFO gives up: no program opened it for reading.
inline constexpr QStringView kNoReaderReason = u"Kein Programm liest aus ihr.";
// Why a save gives up on a file that another save is writing in place.
inline constexpr QStringView kSavedElsewhereReason = u"Ein anderer Speichervorgang schreibt gerade in sie.";

// "<path>" CR LF "exisitiert bereits. Überschreiben?"
QString overwriteQuestion(const QString &path);

// "Datei "<full native path>" kann nicht erstellt werden. <reason>"
QString cannotCreateMessage(const QString &path, const QString &reason);

// "Im temporären Ordner „<native folder>“ kann die Liste nicht
// zwischengespeichert werden. <reason>": the listing held back before it is
// written did not fit there.
QString cannotHoldMessage(const QString &folder, const QString &reason);

// The reason for a system error that has no text of its own: "Fehler <code>".
QString errorNumberReason(unsigned long code);

} // namespace xa
