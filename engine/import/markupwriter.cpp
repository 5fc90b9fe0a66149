// Serialises the parse's events into the markup text of the root element, in
// the form the tag-line import relies on.

#include "import/markupwriter.h"

#include <array>
#include <cstdint>
#include <cstring>

namespace xa {

namespace {

constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
constexpr std::uint64_t kHighs = 0x8080808080808080ULL;

std::uint64_t word(const char *p)
{
    std::uint64_t w;
    std::memcpy(&w, p, 8);
    return w;
}

// Which bytes text and attribute values escape: 1 in both, 2 in values only.
constexpr auto kEscaped = [] {
    std::array<unsigned char, 256> escaped{};
    escaped['<'] = escaped['>'] = escaped['&'] = 1;
    escaped['"'] = 2;
    return escaped;
}();

// True when one of the eight bytes of w is "<", ">", "&" or a double quote.
// The four come in two pairs that differ in one bit: "<" 3C and ">" 3E in
// bit 1, a double quote 22 and "&" 26 in bit 2. With that bit set, each pair
// is one byte, and no other byte becomes it.
bool mayNeedEscape(std::uint64_t w)
{
    auto hasZeroByte = [](std::uint64_t x) { return (x - kOnes) & ~x & kHighs; };
    return hasZeroByte((w | kOnes * 0x02) ^ (kOnes * '>')) | hasZeroByte((w | kOnes * 0x04) ^ (kOnes * '&'));
}

// True when text holds a byte that text or attribute values escape. Read in
// words, the last one overlapping the one before it, so that the bytes of a
// short value are not looked at one by one.
bool needsEscape(std::string_view text)
{
    const char *p = text.data();
    const std::size_t size = text.size();
    if (size >= 8) {
        for (std::size_t k = 0; k + 8 < size; k += 8) {
            if (mayNeedEscape(word(p + k)))
                return true;
        }
        return mayNeedEscape(word(p + size - 8));
    }
    if (size >= 4) {
        std::uint32_t head, tail;
        std::memcpy(&head, p, 4);
        std::memcpy(&tail, p + size - 4, 4);
        return mayNeedEscape(std::uint64_t(head) << 32 | tail);
    }
    for (std::size_t k = 0; k < size; ++k) {
        if (kEscaped[static_cast<unsigned char>(p[k])])
            return true;
    }
    return false;
}

// The high bit of every byte of w that is c, and of no other byte.
std::uint64_t bytesEqual(std::uint64_t w, unsigned char c)
{
    const std::uint64_t x = w ^ (kOnes * c);
    return ~(((x & ~kHighs) + ~kHighs) | x) & kHighs;
}

bool isBlankByte(char c)
{
    return c == ' ' || c == '\n' || c == '\t' || c == '\r';
}

// True when the 1 to 16 bytes at p are all spaces: two overlapping words
// compared, or four bytes, or bytes.
bool areSpaces(const char *p, std::size_t size)
{
    constexpr std::uint64_t kSpaces = kOnes * ' ';
    if (size >= 8)
        return word(p) == kSpaces && word(p + size - 8) == kSpaces;
    if (size >= 4) {
        std::uint32_t head, tail;
        std::memcpy(&head, p, 4);
        std::memcpy(&tail, p + size - 4, 4);
        return head == std::uint32_t(kSpaces) && tail == std::uint32_t(kSpaces);
    }
    for (std::size_t k = 0; k < size; ++k) {
        if (p[k] != ' ')
            return false;
    }
    return true;
}

} // namespace

bool isBlank(std::string_view text)
{
    const char *p = text.data();
    const char *const end = p + text.size();
    // Most blank text is the indentation of the next line: a line end and up
    // to 16 spaces.
    const std::size_t lineEnd = text.starts_with("\r\n") ? 2 : text.starts_with('\n') ? 1 : 0;
    if (lineEnd > 0 && text.size() > lineEnd && text.size() - lineEnd <= 16
        && areSpaces(p + lineEnd, text.size() - lineEnd))
        return true;
    // Else eight bytes at a time.
    for (; end - p >= 8; p += 8) {
        const std::uint64_t w = word(p);
        if ((bytesEqual(w, ' ') | bytesEqual(w, '\n') | bytesEqual(w, '\t') | bytesEqual(w, '\r')) != kHighs)
            return false;
    }
    for (; p < end; ++p) {
        if (!isBlankByte(*p))
            return false;
    }
    return true;
}

void MarkupWriter::startElement(std::string_view name)
{
    m_skippingTag = false;
    if (m_depth == 0) {
        if (m_result.hasRoot) {
            m_skippingTag = true; // the parser reports a second root itself
            return;
        }
        m_result.hasRoot = true;
    }
    flushPending();
    closeStartTag();
    m_result.text.append('<');
    write(name);
    m_startTagOpen = true;
    ++m_depth;
}

void MarkupWriter::attribute(std::string_view name, std::string_view value)
{
    if (m_skippingTag)
        return;
    MarkupText &out = m_result.text;
    // Most values escape nothing: the attribute goes in one piece.
    if (!needsEscape(value)) {
        if (char *at = out.takeIfRoom(name.size() + value.size() + 4)) {
            *at++ = ' ';
            copyBytes(at, name.data(), name.size());
            at += name.size();
            *at++ = '=';
            *at++ = '"';
            copyBytes(at, value.data(), value.size());
            at[value.size()] = '"';
            return;
        }
    }
    out.append(' ');
    write(name);
    out.append("=\"", 2);
    writeEscaped(value, Escaping::AttributeValue);
    out.append('"');
}

void MarkupWriter::endElement(std::string_view name)
{
    if (m_depth == 0)
        return;
    flushPending();
    if (m_startTagOpen) {
        // No child node: the element ends its start tag, whatever form the file used.
        m_result.text.append("/>", 2);
        m_startTagOpen = false;
    } else {
        m_result.text.append("</", 2);
        write(name);
        m_result.text.append('>');
    }
    --m_depth;
}

void MarkupWriter::characters(std::string_view text, bool markupFollows)
{
    if (m_depth == 0 || text.empty())
        return;
    if (m_pending == Pending::CData)
        flushPending();
    if (m_pending == Pending::Text) {
        writeEscaped(text, Escaping::Text);
        return;
    }
    if (isBlank(text)) {
        // A blank text node is left out; until it is clear whether the node
        // is blank as a whole, its text is kept aside.
        if (markupFollows)
            m_blank.clear();
        else
            m_blank.append(text);
        m_pending = markupFollows ? Pending::None : Pending::BlankText;
        return;
    }
    closeStartTag();
    writeEscaped(m_blank, Escaping::Text);
    m_blank.clear();
    writeEscaped(text, Escaping::Text);
    m_pending = Pending::Text;
}

void MarkupWriter::cdataBlock(std::string_view text)
{
    if (m_depth == 0)
        return;
    if (m_pending != Pending::CData) {
        flushPending();
        closeStartTag();
        m_result.text.append("<![CDATA[", 9);
        m_pending = Pending::CData;
    }
    m_result.text.append(text.data(), text.size());
}

void MarkupWriter::comment(std::string_view text)
{
    if (m_depth == 0)
        return; // outside the root element
    flushPending();
    closeStartTag();
    m_result.text.append("<!--", 4);
    m_result.text.append(text.data(), text.size());
    m_result.text.append("-->", 3);
}

void MarkupWriter::processingInstruction(std::string_view target, std::string_view data)
{
    if (m_depth == 0)
        return;
    flushPending();
    closeStartTag();
    m_result.text.append("<?", 2);
    write(target);
    if (!data.empty()) {
        m_result.text.append(' ');
        m_result.text.append(data.data(), data.size());
    }
    m_result.text.append("?>", 2);
}

RootMarkup MarkupWriter::finish()
{
    m_result.text.flush();
    return std::move(m_result);
}

void MarkupWriter::writeEscaped(std::string_view textView, Escaping escaping)
{
    static constexpr std::string_view kAmpersandReference = "&#38;";
    MarkupText &out = m_result.text;
    const unsigned char limit = escaping == Escaping::Text ? 1 : 2;
    const char *const text = textView.data();
    const char *const end = text + textView.size();
    const char *runStart = text;
    for (const char *p = text;; ++p) {
        // Runs of plain bytes are copied whole; they are found eight bytes
        // at a time, and a byte to escape is rare.
        while (end - p >= 8 && !mayNeedEscape(word(p)))
            p += 8;
        while (p < end && (kEscaped[static_cast<unsigned char>(*p)] - 1u) >= limit)
            ++p;
        out.append(runStart, std::size_t(p - runStart));
        if (p == end)
            return;
        switch (*p) {
        case '<':
            out.append("&lt;", 4);
            break;
        case '>':
            out.append("&gt;", 4);
            break;
        case '&':
            out.append("&amp;", 5);
            if (escaping == Escaping::AttributeValue
                && std::string_view(p, std::size_t(end - p)).starts_with(kAmpersandReference))
                p += kAmpersandReference.size() - 1;
            break;
        default:
            out.append("&quot;", 6);
            break;
        }
        runStart = p + 1;
    }
}

void MarkupWriter::closeStartTag()
{
    if (m_startTagOpen) {
        m_result.text.append('>');
        m_startTagOpen = false;
    }
}

void MarkupWriter::flushPending()
{
    if (m_pending == Pending::CData)
        m_result.text.append("]]>", 3);
    // Blank text is left out; other text was written as it arrived.
    m_blank.clear();
    m_pending = Pending::None;
}

} // namespace xa
