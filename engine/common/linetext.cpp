// Building listing lines from Latin-1, UTF-16 and UTF-8 text.

#include "engine/linetext.h"

#include <QStringDecoder>

#include <algorithm>

namespace xa {

// Holds a line's text either as Latin-1 bytes or as UTF-16 units, so that text without characters
// above 0xFF takes one byte each. LineView reads a line in either form; LineBuffer gathers one,
// staying narrow until a character does not fit and then moving everything to UTF-16. lineFromUtf8
// joins the two: its result points either into the input or into the scratch buffer, so both must
// outlive it unchanged.
QString LineView::toString() const
{
    if (m_wide)
        return QString(reinterpret_cast<const QChar *>(m_data), m_size);
    return QString::fromLatin1(static_cast<const char *>(m_data), m_size);
}

bool LineView::isBlanks(qsizetype count) const
{
    if (m_size != count)
        return false;
    if (m_wide) {
        const std::u16string_view text = utf16();
        return std::all_of(text.begin(), text.end(), [](char16_t c) { return c == u' '; });
    }
    const std::string_view text = latin1();
    return std::all_of(text.begin(), text.end(), [](char c) { return c == ' '; });
}

void LineBuffer::appendLatin1ToWide(std::string_view text)
{
    const std::size_t start = m_wide.size();
    m_wide.resize(start + text.size());
    // Without the cast to unsigned char, a signed char such as 0xE9 would widen to 0xFFE9 instead
    // of 0x00E9.
    std::transform(text.begin(), text.end(), m_wide.begin() + std::ptrdiff_t(start),
                   [](char c) { return char16_t(static_cast<unsigned char>(c)); });
}

void LineBuffer::widen()
{
    m_wide.clear();
    // The capacity asked for earlier carries over, so widening midway through a line does not lose
    // the reservation.
    m_wide.reserve(std::max(m_narrow.size(), std::size_t(m_reserved)));
    appendLatin1ToWide(m_narrow);
    m_narrow.clear();
    m_isWide = true;
}

void LineBuffer::append(std::u16string_view text)
{
    if (!m_isWide) {
        // The whole piece is tested before any of it is copied, so one character above 0xFF sends
        // all of it to the wide store. Once wide, the buffer takes even Latin-1 pieces as UTF-16.
        const bool fits = std::all_of(text.begin(), text.end(), [](char16_t c) { return c < 0x100; });
        if (fits) {
            const std::size_t start = m_narrow.size();
            m_narrow.resize(start + text.size());
            std::transform(text.begin(), text.end(), m_narrow.begin() + std::ptrdiff_t(start),
                           [](char16_t c) { return char(c); });
            return;
        }
        widen();
    }
    m_wide.append(text);
}

void LineBuffer::appendBlanks(qsizetype count)
{
    if (m_isWide)
        m_wide.append(std::size_t(count), u' ');
    else
        m_narrow.append(std::size_t(count), ' ');
}

void LineBuffer::truncate(qsizetype size)
{
    // The minimum keeps a larger size from growing the text with zero characters.
    if (m_isWide)
        m_wide.resize(std::min(m_wide.size(), std::size_t(size)));
    else
        m_narrow.resize(std::min(m_narrow.size(), std::size_t(size)));
}

// Decodes strictly and returns false at the first malformed sequence. What came before it has
// already been appended, so the caller has to cut the buffer back.
bool LineBuffer::appendValidUtf8(std::string_view text)
{
    const auto *p = reinterpret_cast<const unsigned char *>(text.data());
    const auto *end = p + text.size();
    // The bound is tested before the byte is read, so a sequence cut off at the end is rejected
    // without reading past it.
    auto continuation = [&](int k) { return p + k < end && (p[k] & 0xC0) == 0x80; };
    while (p < end) {
        if (*p < 0x80) {
            const std::size_t ascii = bytescan::find(
                std::string_view(reinterpret_cast<const char *>(p), std::size_t(end - p)), bytescan::highBytes);
            append(std::string_view(reinterpret_cast<const char *>(p), ascii));
            p += ascii;
            continue;
        }
        const unsigned char lead = *p;
        char32_t code = 0;
        int length = 1;
        if (lead < 0x80) {
            code = lead;
        } else if ((lead & 0xE0) == 0xC0 && continuation(1)) {
            code = char32_t(lead & 0x1F) << 6 | (p[1] & 0x3F);
            // C3 A9 gives 0xE9 and is taken; C0 AF gives 0x2F, an overlong form, and is rejected
            // through length 0.
            length = code >= 0x80 ? 2 : 0;
        } else if ((lead & 0xF0) == 0xE0 && continuation(1) && continuation(2)) {
            code = char32_t(lead & 0x0F) << 12 | char32_t(p[1] & 0x3F) << 6 | (p[2] & 0x3F);
            // Values below 0x800 are overlong here, and surrogates are not characters in UTF-8.
            length = code >= 0x800 && (code < 0xD800 || code > 0xDFFF) ? 3 : 0;
        } else if ((lead & 0xF8) == 0xF0 && continuation(1) && continuation(2) && continuation(3)) {
            code = char32_t(lead & 0x07) << 18 | char32_t(p[1] & 0x3F) << 12 | char32_t(p[2] & 0x3F) << 6
                | (p[3] & 0x3F);
            length = code >= 0x10000 && code <= 0x10FFFF ? 4 : 0;
        } else {
            length = 0;
        }
        if (length == 0)
            return false;
        if (code >= 0x10000) {
            // Characters above U+FFFF become a surrogate pair: U+1F600 leaves 0xF600, whose upper
            // bits give D83D and lower ten DE00.
            appendUnit(char16_t(0xD800 + ((code - 0x10000) >> 10)));
            appendUnit(char16_t(0xDC00 + ((code - 0x10000) & 0x3FF)));
        } else {
            appendUnit(char16_t(code));
        }
        p += length;
    }
    return true;
}

void LineBuffer::appendDecoded(std::string_view bytes)
{
    // Latin-1 and UTF-16 count the same units for the text already held, so this position stays
    // right even if the attempt widens the buffer.
    const qsizetype start = size();
    if (!appendValidUtf8(bytes)) {
        // A byte-order mark stays a character, as it does in valid UTF-8, so
        // that a text decodes the same whole or in parts.
        QStringDecoder decoder(QStringDecoder::Utf8,
                               QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
        const QString decoded = decoder(QByteArrayView(bytes.data(), qsizetype(bytes.size())));
        // Drops the partly decoded text first, or the part before the malformed bytes would appear
        // twice. The decoder puts U+FFFD in place of malformed bytes.
        truncate(start);
        append(std::u16string_view(reinterpret_cast<const char16_t *>(decoded.utf16()), std::size_t(decoded.size())));
    }
}

LineView lineFromUtf8(std::string_view utf8, LineBuffer &scratch)
{
    if (isAscii(utf8))
        return LineView::fromLatin1(utf8); // ASCII reads the same in Latin-1
    scratch.clear();
    // Neither its Latin-1 nor its UTF-16 has more characters than the UTF-8 has bytes.
    scratch.reserve(qsizetype(utf8.size()));
    scratch.append(Utf8View(utf8.data(), utf8.size()));
    return scratch.view();
}

} // namespace xa
