#pragma once

// How a listing becomes the bytes of its text file (Windows-1252 with best fit,
// CR LF) and how SaveListing puts them into the file the user named.

#include "engine/linesink.h"
#include "engine/listing.h"

#include <QByteArray>
#include <QIODevice>
#include <QString>

#include <string>

namespace xa {

// The code pages a listing text file is written in.
enum class AnsiCodePage {
    Windows1252, // Western European, byte for byte as Windows writes it, with its best fit
    Utf8, // with the byte-order mark EF BB BF
    System, // Windows only: the system's ANSI code page, with its best-fit conversion
};

// The system's ANSI code page: on Windows the one it names, elsewhere Windows-1252.
AnsiCodePage systemAnsiCodePage();

// text in code page (for System: the Windows conversion with best fit); no
// byte-order mark. Windows1252 is on every system what Windows writes for code
// page 1252: one byte per UTF-16 code unit, a best-fit letter or "?" for one the
// code page lacks, so a character beyond U+FFFF becomes "??".
QByteArray encodeText(QStringView text, AnsiCodePage codePage);

// Writes lines as the bytes of a listing text file: the byte-order mark where
// the code page calls for one, then every line followed by CR LF. Hands them
// on to the device in pieces; once the device has failed, it takes no more.
class ListingEncoder : public LineSink
{
public:
    ListingEncoder(QIODevice &device, AnsiCodePage codePage);
    void line(LineView text) override;
    // Writes what is left; false when the device failed to take any bytes.
    bool finish();

private:
    static constexpr qsizetype kPieceBytes = 256 * 1024;
    void append(LineView text);
    void writeLongLine(LineView text);
    void writePiece();

    QIODevice &m_device;
    const AnsiCodePage m_codePage;
    const bool m_latin1IsCodePage;
    std::string m_bytes;
    bool m_ok = true;
};

// Writes the bytes of the listing text file: the byte-order mark where the
// code page calls for one, then every line followed by CR LF. False when the
// device fails to take them.
bool writeListing(QIODevice &device, const Listing &listing, AnsiCodePage codePage);

// Replaces the file at path by the listing text file in codePage, all or
// nothing: on any failure the earlier file stays as it was. A device, FIFO or
// socket, a file with hard links and a few more are written in place instead,
// once the listing is held whole and room for it is reserved (SaveTarget). A
// FIFO without a reader and a file another save is writing are given up after
// a few seconds, so that the window does not freeze. A path that names
// eventFile (through a link, too) is refused before anything is written; an
// empty eventFile refuses nothing. Throws SaveError with
// "Datei "<path>" kann nicht erstellt werden. <reason>",
// "Stream-Schreibfehler", or the message of a temporary folder that could
// not hold the listing.
void SaveListing(const QString &path, const Listing &listing, const QString &eventFile = {},
                 AnsiCodePage codePage = systemAnsiCodePage());

// For the handler of a signal that ends the program: removes the named
// temporary files of saves under way (only where the file system has no
// nameless ones; Windows removes them itself). Async-signal-safe.
void removeUnfinishedSaveFiles() noexcept;

// Throws the SaveError of SaveListing when path names eventFile, the same file
// through any link; for asking nothing about a file that will be refused.
void refuseEventFile(const QString &path, const QString &eventFile);

} // namespace xa
