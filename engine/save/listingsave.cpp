// The encoder of listing text files (Windows-1252 with Windows' best fit, UTF-8,
// the system's code page) and SaveListing.

#include "engine/listingsave.h"

#include "engine/bytescan.h"
#include "engine/errors.h"
#include "engine/messages.h"
#include "save/heldbytes.h"
#include "save/savetarget.h"
#include "save/systemcodepage.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <iterator>

namespace xa {

namespace {

// What Windows' conversion to code page 1252 writes, with its best fit, for a
// UTF-16 code unit outside ASCII and U+00A0..U+00FF; every code unit missing
// here becomes "?".
struct BestFit
{
    char16_t unit;
    unsigned char byte;
};
constexpr BestFit kWindows1252BestFit[] = {
#include "save/cp1252_bestfit.inc"
};
static_assert(std::is_sorted(std::begin(kWindows1252BestFit), std::end(kWindows1252BestFit),
                             [](const BestFit &a, const BestFit &b) { return a.unit < b.unit; }));

// Latin-1 outside the C1 controls 0x80..0x9F is Windows-1252 byte for byte.
constexpr bool sameInWindows1252(char16_t unit)
{
    // unit < 0x80 in a form that has the compiler test ASCII, most of any
    // listing, first and on its own.
    return (unit & 0xFF80) == 0 || (unit >= 0xA0 && unit <= 0xFF);
}

char windows1252Byte(char16_t unit)
{
    const auto fit = std::lower_bound(std::begin(kWindows1252BestFit), std::end(kWindows1252BestFit), unit,
                                      [](const BestFit &entry, char16_t u) { return entry.unit < u; });
    return fit != std::end(kWindows1252BestFit) && fit->unit == unit ? char(fit->byte) : '?';
}

// Byte for byte what Windows writes for code page 1252, on every system: one
// byte per UTF-16 code unit, so a surrogate pair, like a lone surrogate,
// becomes one "?" per code unit.
QByteArray encodeWindows1252(QStringView text)
{
    QByteArray bytes(text.size(), Qt::Uninitialized);
    char *out = bytes.data();
    for (const QChar ch : text) {
        const char16_t c = ch.unicode();
        *out++ = sameInWindows1252(c) ? char(c) : windows1252Byte(c);
    }
    return bytes;
}

// True when the code page holds Latin-1 text byte for byte where
// sameInWindows1252 says so.
bool latin1IsCodePage(AnsiCodePage codePage)
{
    return codePage == AnsiCodePage::Windows1252 || (codePage == AnsiCodePage::System && systemCodePageIsWindows1252());
}

} // namespace

QByteArray encodeText(QStringView text, AnsiCodePage codePage)
{
    switch (codePage) {
    case AnsiCodePage::Utf8:
        return text.toUtf8();
    case AnsiCodePage::System:
        return encodeSystem(text);
    case AnsiCodePage::Windows1252:
        break;
    }
    return encodeWindows1252(text);
}

ListingEncoder::ListingEncoder(QIODevice &device, AnsiCodePage codePage)
        : m_device(device), m_codePage(codePage), m_latin1IsCodePage(latin1IsCodePage(codePage))
{
    m_bytes.reserve(std::size_t(kPieceBytes) + 1024);
    if (codePage == AnsiCodePage::Utf8)
        m_bytes.append("\xEF\xBB\xBF", 3);
}

void ListingEncoder::line(LineView text)
{
    if (text.size() > kPieceBytes)
        writeLongLine(text);
    else
        append(text);
    m_bytes.append("\r\n", 2);
    if (m_bytes.size() >= std::size_t(kPieceBytes))
        writePiece();
}

namespace {

// True when every byte of the Latin-1 text is the same in Windows-1252, that
// is, none is a C1 control (0x80..0x9F, the bytes whose top three bits are
// 100). Read a word at a time; only a word that is not all ASCII, which is
// rare in a listing, is looked at closely.
bool latin1SameInWindows1252(std::string_view text)
{
    using namespace bytescan;
    return !any(text, [](Word w) { return highBytes(w) ? hasZeroByte((w & repeat(0xE0)) ^ repeat(0x80)) : 0; });
}

} // namespace

// The bytes of text, in the code page, behind what the buffer holds.
void ListingEncoder::append(LineView text)
{
    if (!text.isWide() && m_latin1IsCodePage && latin1SameInWindows1252(text.latin1())) {
        m_bytes.append(text.latin1());
    } else {
        const QByteArray encoded = encodeText(text.toString(), m_codePage);
        m_bytes.append(encoded.constData(), std::size_t(encoded.size()));
    }
}

// A line longer than a piece (one huge text) goes out in slices, so that it
// is never held a second and a third time whole, as a QString and encoded.
// A slice never ends between the two halves of a surrogate pair, which every
// code page encodes as one character.
void ListingEncoder::writeLongLine(LineView text)
{
    for (qsizetype from = 0; from < text.size();) {
        qsizetype to = std::min(text.size(), from + kPieceBytes);
        if (text.isWide()) {
            if (to < text.size() && QChar::isHighSurrogate(text.utf16()[std::size_t(to - 1)]))
                --to;
            append(text.utf16().substr(std::size_t(from), std::size_t(to - from)));
        } else {
            append(LineView::fromLatin1(text.latin1().substr(std::size_t(from), std::size_t(to - from))));
        }
        writePiece();
        from = to;
    }
}

void ListingEncoder::writePiece()
{
    // Written in pieces, so a huge listing needs no second copy; the buffer
    // keeps its memory from piece to piece.
    if (m_ok && !m_bytes.empty() && m_device.write(m_bytes.data(), qint64(m_bytes.size())) != qint64(m_bytes.size()))
        m_ok = false;
    m_bytes.clear();
}

bool ListingEncoder::finish()
{
    if (!m_bytes.empty())
        writePiece();
    return m_ok;
}

bool writeListing(QIODevice &device, const Listing &listing, AnsiCodePage codePage)
{
    ListingEncoder encoder(device, codePage);
    for (qsizetype i = 0; i < listing.count(); ++i)
        encoder.line(listing.view(i));
    return encoder.finish();
}

void refuseEventFile(const QString &path, const QString &eventFile)
{
    if (!eventFile.isEmpty() && isSameFile(path, eventFile)) {
        throw SaveError(cannotCreateMessage(path, kIsTheEventFile.toString()));
    }
}

void SaveListing(const QString &path, const Listing &listing, const QString &eventFile, AnsiCodePage codePage)
{
    refuseEventFile(path, eventFile);
    SaveTarget target(path, Waiting::AFewSeconds);
    if (target.inPlace()) {
        HeldBytes held;
        writeListing(held, listing, codePage);
        held.checkWhole();
        target.writeInPlace(held);
    } else {
        writeListing(target.device(), listing, codePage);
        target.commit();
    }
}

} // namespace xa
