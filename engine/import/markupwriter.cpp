// Serialises the parse's events into the markup text of the root element, in
// the form the tag-line import relies on.

#include "import/markupwriter.h"

#include "engine/bytescan.h"

#include <array>

namespace xa {

namespace {

using bytescan::Word;

// Which bytes text and attribute values escape: 1 in both, 2 in values only.
constexpr auto kEscaped = [] {
    std::array<unsigned char, 256> escaped{};
    escaped['<'] = escaped['>'] = escaped['&'] = 1;
    escaped['"'] = 2;
    return escaped;
}();

// Marks the bytes of w that are "<", ">", "&" or a double quote, the first
// one at least (see bytescan::hasZeroByte). The four come in two pairs that
// differ in one bit: "<" 3C and ">" 3E in bit 1, a double quote 22 and "&"
// 26 in bit 2. With that bit set, each pair is one byte, and no other byte
// becomes it.
Word mayNeedEscape(Word w)
{
    using bytescan::hasZeroByte, bytescan::repeat;
    return hasZeroByte((w | repeat(0x02)) ^ repeat('>')) | hasZeroByte((w | repeat(0x04)) ^ repeat('&'));
}

// Marks the bytes of w that are not blank.
Word notBlank(Word w)
{
    return bytescan::unmarked(bytescan::bytesAmong(w, ' ', '\n', '\t', '\r'));
}

} // namespace

bool isBlank(std::string_view text)
{
    // Most blank text is the indentation of the next line: a line end and
    // spaces, whole words of them compared at once.
    const std::size_t lineEnd = text.starts_with("\r\n") ? 2 : text.starts_with('\n') ? 1 : 0;
    if (lineEnd > 0 && bytescan::allBytes(text.substr(lineEnd), ' '))
        return true;
    return !bytescan::any(text, notBlank);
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
    if (!bytescan::any(value, mayNeedEscape)) {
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
        // Runs of plain bytes are copied whole; a byte to escape is rare.
        p += bytescan::find(std::string_view(p, std::size_t(end - p)), mayNeedEscape);
        if (p < end && kEscaped[static_cast<unsigned char>(*p)] > limit)
            continue; // a double quote in text stays as it is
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
