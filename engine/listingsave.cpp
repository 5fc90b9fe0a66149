#include "listingsave.h"

#include "errors.h"

#include <QDir>
#include <QFileInfo>
#include <QSaveFile>

#include <algorithm>
#include <cerrno>

#ifdef Q_OS_WIN
#include <qt_windows.h>
#endif

Q_CORE_EXPORT QString qt_error_string(int errorCode);

namespace xa {

namespace {

// Windows-1252 at 0x80..0x9F; 0 where the code page has no character.
constexpr char16_t kWindows1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

// Look-alikes that have no decomposition to a base letter.
struct BestFit
{
    char16_t from;
    char to;
};
constexpr BestFit kExtraBestFit[] = {
    {0x0110, 'D'}, {0x0111, 'd'}, {0x0126, 'H'}, {0x0127, 'h'}, {0x0131, 'i'},
    {0x0141, 'L'}, {0x0142, 'l'}, {0x0166, 'T'}, {0x0167, 't'}, {0x0180, 'b'},
    {0x0197, 'I'}, {0x01B5, 'Z'}, {0x01B6, 'z'}, {0x01E4, 'G'}, {0x01E5, 'g'},
    {0x2010, '-'}, {0x2011, '-'}, {0x2012, '-'}, {0x2015, '-'}, {0x2212, '-'},
    {0x2032, '\''}, {0x2033, '"'}, {0x2044, '/'},
};

// The byte of c in Windows-1252, or -1.
int windows1252Byte(char16_t c)
{
    if (c < 0x80 || (c >= 0xA0 && c <= 0xFF))
        return c;
    for (int k = 0; k < 32; ++k) {
        if (kWindows1252High[k] == c)
            return 0x80 + k;
    }
    return -1;
}

// A letter for c that Windows-1252 holds: its base letter without diacritics
// (or the one letter of its compatibility form), else "?".
char windows1252BestFit(char16_t c)
{
    for (const BestFit &fit : kExtraBestFit) {
        if (fit.from == c)
            return fit.to;
    }
    QString base = QString(QChar(c)).normalized(QString::NormalizationForm_KD);
    base.removeIf([](QChar ch) { return ch.isMark(); });
    if (base.size() == 1) {
        const int byte = windows1252Byte(base.at(0).unicode());
        if (byte >= 0)
            return char(byte);
    }
    return '?';
}

QByteArray encodeWindows1252(QStringView text)
{
    QByteArray bytes(text.size(), Qt::Uninitialized);
    char *out = bytes.data();
    qsizetype n = 0;
    for (qsizetype k = 0; k < text.size(); ++k) {
        const char16_t c = text[k].unicode();
        if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) {
            out[n++] = char(c);
        } else if (QChar::isHighSurrogate(c) && k + 1 < text.size() && text[k + 1].isLowSurrogate()) {
            out[n++] = '?';  // one substitute for the whole pair
            ++k;
        } else if (const int byte = windows1252Byte(c); byte >= 0) {
            out[n++] = char(byte);
        } else if (QChar::isSurrogate(c)) {
            out[n++] = '?';
        } else {
            out[n++] = windows1252BestFit(c);
        }
    }
    bytes.truncate(n);
    return bytes;
}

#ifdef Q_OS_WIN
QByteArray encodeSystem(QStringView text)
{
    if (text.isEmpty())
        return {};
    // Default flags: the system's best-fit conversion with its default character.
    const int size = WideCharToMultiByte(CP_ACP, 0, reinterpret_cast<const wchar_t *>(text.utf16()),
                                         int(text.size()), nullptr, 0, nullptr, nullptr);
    QByteArray bytes(size, Qt::Uninitialized);
    WideCharToMultiByte(CP_ACP, 0, reinterpret_cast<const wchar_t *>(text.utf16()), int(text.size()),
                        bytes.data(), size, nullptr, nullptr);
    return bytes;
}
#endif

// True when the code page holds Latin-1 text outside 0x80..0x9F byte for byte.
bool latin1IsCodePage(AnsiCodePage codePage)
{
#ifdef Q_OS_WIN
    if (codePage == AnsiCodePage::System)
        return GetACP() == 1252;
#endif
    return codePage == AnsiCodePage::Windows1252;
}

} // namespace

AnsiCodePage SystemAnsiCodePage()
{
#ifdef Q_OS_WIN
    // Every other code page, 1252 included, goes through the system's own
    // conversion with its best-fit table.
    return GetACP() == CP_UTF8 ? AnsiCodePage::Utf8 : AnsiCodePage::System;
#else
    return AnsiCodePage::Windows1252;
#endif
}

QByteArray EncodeText(QStringView text, AnsiCodePage codePage)
{
    switch (codePage) {
    case AnsiCodePage::Utf8:
        return text.toUtf8();
    case AnsiCodePage::System:
#ifdef Q_OS_WIN
        return encodeSystem(text);
#endif
        [[fallthrough]];
    case AnsiCodePage::Windows1252:
        break;
    }
    return encodeWindows1252(text);
}

bool WriteListing(QIODevice &device, const Listing &listing, AnsiCodePage codePage)
{
    QByteArray bytes;
    if (codePage == AnsiCodePage::Utf8)
        bytes = QByteArrayLiteral("\xEF\xBB\xBF");
    // Written in pieces of whole lines, so a huge listing needs no second copy;
    // the buffers keep their memory from piece to piece.
    constexpr qsizetype kPieceBytes = 256 * 1024;
    bytes.reserve(kPieceBytes + 1024);
    QString line;
    QLatin1String latin1;
    for (qsizetype i = 0; i < listing.count(); ++i) {
        const bool narrow = listing.latin1Line(i, latin1);
        // Latin-1 outside 0x80..0x9F is Windows-1252 byte for byte.
        if (narrow && latin1IsCodePage(codePage)
            && std::none_of(latin1.begin(), latin1.end(), [](char c) {
                   return static_cast<unsigned char>(c) >= 0x80 && static_cast<unsigned char>(c) < 0xA0;
               })) {
            bytes.append(latin1.data(), latin1.size());
        } else {
            listing.read(i, line);
            bytes.append(EncodeText(line, codePage));
        }
        bytes.append("\r\n", 2);
        if (bytes.size() >= kPieceBytes) {
            if (device.write(bytes) != bytes.size())
                return false;
            bytes.resize(0);
        }
    }
    return bytes.isEmpty() || device.write(bytes) == bytes.size();
}

void SaveListing(const QString &path, const Listing &listing)
{
    SaveListing(path, listing, SystemAnsiCodePage());
}

void SaveListing(const QString &path, const Listing &listing, AnsiCodePage codePage)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        // The system's words where Qt puts its own: a folder of that name.
        const QString reason = QFileInfo(path).isDir() ? qt_error_string(EISDIR) : file.errorString();
        throw SaveError(QStringLiteral("Datei \"%1\" kann nicht erstellt werden. %2")
                            .arg(QDir::toNativeSeparators(QFileInfo(path).absoluteFilePath()), reason));
    }
    if (!WriteListing(file, listing, codePage) || !file.commit())
        throw SaveError(QStringLiteral("Stream-Schreibfehler"));
}

} // namespace xa
