#pragma once

// The text of one listing line: views of Latin-1, UTF-16 and UTF-8, and the
// buffer a line is built in.

#include "engine/bytescan.h"

#include <QLatin1StringView>
#include <QString>
#include <QStringView>

#include <string>
#include <string_view>

namespace xa {

// UTF-8 bytes as a type of their own, so that where they are appended to a
// line they are decoded rather than read as Latin-1. Searched and compared
// like any char text: every byte of a multi-byte sequence is >= 0x80, so an
// ASCII byte found is that very character.
struct Utf8Traits : std::char_traits<char>
{};
using Utf8View = std::basic_string_view<char, Utf8Traits>;
using Utf8String = std::basic_string<char, Utf8Traits>;

// True when text is ASCII, read a word at a time.
inline bool isAscii(std::string_view text)
{
    return !bytescan::any(text, bytescan::highBytes);
}

// One line of text as the listing keeps it: Latin-1 bytes when every
// character fits (every German letter does), UTF-16 otherwise. Lengths count
// characters, which for Latin-1 are UTF-16 code units as well.
class LineView
{
public:
    constexpr LineView() = default;
    // Bytes read as Latin-1, one character each; UTF-8 goes through
    // lineFromUtf8, since everywhere else char data is UTF-8, so the reading
    // is named where it happens.
    static constexpr LineView fromLatin1(std::string_view latin1) { return LineView(latin1); }
    constexpr LineView(std::u16string_view utf16) : m_data(utf16.data()), m_size(qsizetype(utf16.size())), m_wide(true)
    {}
    LineView(QLatin1StringView latin1) : LineView(std::string_view(latin1.data(), std::size_t(latin1.size()))) {}
    LineView(QStringView utf16)
            : LineView(
                std::u16string_view(reinterpret_cast<const char16_t *>(utf16.utf16()), std::size_t(utf16.size())))
    {}

    bool isWide() const { return m_wide; }
    qsizetype size() const { return m_size; }
    bool isEmpty() const { return m_size == 0; }
    std::string_view latin1() const
    {
        Q_ASSERT(!m_wide);
        return {static_cast<const char *>(m_data), std::size_t(m_size)};
    }
    std::u16string_view utf16() const
    {
        Q_ASSERT(m_wide);
        return {static_cast<const char16_t *>(m_data), std::size_t(m_size)};
    }
    QString toString() const;
    // True when the line consists of exactly count blanks.
    bool isBlanks(qsizetype count) const;

private:
    constexpr explicit LineView(std::string_view latin1) : m_data(latin1.data()), m_size(qsizetype(latin1.size())) {}

    const void *m_data = nullptr;
    qsizetype m_size = 0;
    bool m_wide = false;
};

// A line being put together: Latin-1 until a character beyond it arrives,
// then UTF-16. Keeps its memory when cleared, so a loop over millions of
// lines allocates almost nothing.
class LineBuffer
{
public:
    void clear()
    {
        m_narrow.clear();
        m_wide.clear();
        m_isWide = false;
        m_reserved = 0;
    }
    qsizetype size() const { return qsizetype(m_isWide ? m_wide.size() : m_narrow.size()); }
    LineView view() const { return m_isWide ? LineView(std::u16string_view(m_wide)) : LineView::fromLatin1(m_narrow); }

    // text is Latin-1.
    void append(std::string_view text)
    {
        if (m_isWide)
            appendLatin1ToWide(text);
        else
            m_narrow.append(text);
    }
    void append(std::u16string_view text);
    void append(LineView text)
    {
        if (text.isWide())
            append(text.utf16());
        else
            append(text.latin1());
    }
    void append(const LineBuffer &other) { append(other.view()); }
    // Room for size characters, in Latin-1 and, once the line turns wide, in
    // UTF-16, so that a huge line is not copied on its way to its full length.
    void reserve(qsizetype size)
    {
        m_narrow.reserve(std::size_t(size));
        m_reserved = size;
    }
    // Bytes that are not valid UTF-8 decode as Qt decodes them; the parser
    // never hands such bytes over.
    void append(Utf8View text)
    {
        const std::string_view bytes(text.data(), text.size());
        if (isAscii(bytes))
            append(bytes); // ASCII reads the same in Latin-1
        else
            appendDecoded(bytes);
    }
    void appendBlanks(qsizetype count);
    // Cuts the text to its first size characters.
    void truncate(qsizetype size);

private:
    void widen();
    void appendLatin1ToWide(std::string_view text);
    void appendDecoded(std::string_view utf8);
    // False, with what was appended unspecified, when text is not valid UTF-8.
    bool appendValidUtf8(std::string_view text);
    void appendUnit(char16_t unit)
    {
        if (!m_isWide && unit >= 0x100)
            widen();
        if (m_isWide)
            m_wide.push_back(unit);
        else
            m_narrow.push_back(char(unit));
    }

    std::string m_narrow;
    std::u16string m_wide;
    bool m_isWide = false;
    qsizetype m_reserved = 0; // characters the line is expected to reach
};

// The UTF-16 code units one byte of valid UTF-8 stands for: every byte that
// starts a sequence is one unit, and a four-byte sequence needs a surrogate
// pair, one unit more. Summed over a text, its length in UTF-16.
constexpr int utf16UnitsOf(unsigned char utf8Byte)
{
    return ((utf8Byte & 0xC0) != 0x80) + (utf8Byte >= 0xF0);
}

// A UTF-8 line from the parser as a LineView: pure ASCII is viewed where it
// stands, anything else is decoded into scratch.
LineView lineFromUtf8(std::string_view utf8, LineBuffer &scratch);

} // namespace xa
