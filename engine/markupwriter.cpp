// Serialises the parser's SAX events into the markup text of the root
// element, in the form the tag-line import relies on.

#include "engine/internal/markupwriter.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <unordered_map>
#include <utility>

namespace xa {

namespace {

// Which bytes text and attribute values escape: 1 in both, 2 in values only.
constexpr auto kEscaped = [] {
    std::array<unsigned char, 256> escaped{};
    escaped['<'] = escaped['>'] = escaped['&'] = 1;
    escaped['"'] = 2;
    return escaped;
}();

// True when one of the eight bytes at p is "<", ">", "&" or a double quote.
bool mayNeedEscape(const char *p)
{
    constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
    constexpr std::uint64_t kHighs = 0x8080808080808080ULL;
    std::uint64_t word;
    std::memcpy(&word, p, 8);
    auto hasByte = [&](unsigned char c) {
        const std::uint64_t x = word ^ (kOnes * c);
        return (x - kOnes) & ~x & kHighs;
    };
    return hasByte('<') | hasByte('>') | hasByte('&') | hasByte('"');
}

// The names in the start tag the parser has just read, namespace declarations
// included, in the order of the file; empty when its text is no longer at hand.
std::vector<std::string_view> attributeNamesInFileOrder(libxml::InputView input)
{
    if (!input.valid())
        return {};
    const char *base = input.base;
    const char *end = input.cur;
    // A "<" cannot stand inside an attribute value: the nearest one before
    // the parser's position opens this tag.
    const char *p = end;
    while (p > base && *p != '<')
        --p;
    if (*p != '<')
        return {};
    auto isSpace = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
    ++p;
    while (p < end && !isSpace(*p) && *p != '/' && *p != '>')
        ++p; // the element name
    std::vector<std::string_view> names;
    for (;;) {
        while (p < end && isSpace(*p))
            ++p;
        if (p >= end || *p == '/' || *p == '>')
            return names;
        const char *nameStart = p;
        while (p < end && !isSpace(*p) && *p != '=')
            ++p;
        names.emplace_back(nameStart, std::size_t(p - nameStart));
        while (p < end && isSpace(*p))
            ++p;
        if (p >= end || *p != '=')
            return {};
        ++p;
        while (p < end && isSpace(*p))
            ++p;
        if (p >= end || (*p != '"' && *p != '\''))
            return {};
        const char quote = *p++;
        while (p < end && *p != quote)
            ++p;
        if (p >= end)
            return {};
        ++p;
    }
}

} // namespace

void MarkupWriter::startElement(const xmlChar *localname, const xmlChar *prefix, int nbNamespaces,
                                const xmlChar **namespaces, int nbAttributes, const xmlChar **attributes,
                                libxml::InputView tag)
{
    if (m_depth == 0) {
        if (m_result.hasRoot)
            return; // the parser reports a second root itself
        m_result.hasRoot = true;
    }
    flushPending();
    closeStartTag();
    m_result.text.append('<');
    writeName(prefix, localname);
    writeAttributes(nbNamespaces, namespaces, nbAttributes, attributes, tag);
    m_startTagOpen = true;
    ++m_depth;
}

void MarkupWriter::endElement(const xmlChar *localname, const xmlChar *prefix)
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
        writeName(prefix, localname);
        m_result.text.append('>');
    }
    --m_depth;
}

void MarkupWriter::characters(const xmlChar *ch, int len)
{
    if (m_depth == 0 || len <= 0)
        return;
    const char *text = reinterpret_cast<const char *>(ch);
    if (m_pending == Pending::CData)
        flushPending();
    if (m_pending == Pending::Text) {
        writeEscaped(text, std::size_t(len), Escaping::Text);
        return;
    }
    const bool blank
        = std::all_of(text, text + len, [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; });
    if (blank) {
        // Kept aside until it is clear whether the text node is blank as a whole.
        m_blank.append(text, std::size_t(len));
        m_pending = Pending::BlankText;
        return;
    }
    closeStartTag();
    writeEscaped(m_blank.data(), m_blank.size(), Escaping::Text);
    m_blank.clear();
    writeEscaped(text, std::size_t(len), Escaping::Text);
    m_pending = Pending::Text;
}

void MarkupWriter::cdataBlock(const xmlChar *value, int len)
{
    if (m_depth == 0)
        return;
    if (m_pending != Pending::CData) {
        flushPending();
        closeStartTag();
        m_result.text.append("<![CDATA[", 9);
        m_pending = Pending::CData;
    }
    m_result.text.append(reinterpret_cast<const char *>(value), std::size_t(std::max(len, 0)));
}

void MarkupWriter::comment(const xmlChar *value)
{
    if (m_depth == 0)
        return; // outside the root element
    flushPending();
    closeStartTag();
    m_result.text.append("<!--", 4);
    const char *text = value ? reinterpret_cast<const char *>(value) : "";
    m_result.text.append(text, std::strlen(text));
    m_result.text.append("-->", 3);
}

void MarkupWriter::processingInstruction(const xmlChar *target, const xmlChar *data)
{
    if (m_depth == 0)
        return;
    flushPending();
    closeStartTag();
    m_result.text.append("<?", 2);
    writeName(nullptr, target);
    if (data && *data) {
        m_result.text.append(' ');
        m_result.text.append(reinterpret_cast<const char *>(data), std::strlen(reinterpret_cast<const char *>(data)));
    }
    m_result.text.append("?>", 2);
}

RootMarkup MarkupWriter::finish()
{
    m_result.text.flush();
    return std::move(m_result);
}

void MarkupWriter::writeName(const xmlChar *prefix, const xmlChar *localname)
{
    if (prefix) {
        m_result.text.append(reinterpret_cast<const char *>(prefix),
                             std::strlen(reinterpret_cast<const char *>(prefix)));
        m_result.text.append(':');
    }
    m_result.text.append(reinterpret_cast<const char *>(localname),
                         std::strlen(reinterpret_cast<const char *>(localname)));
}

void MarkupWriter::writeEscaped(const char *text, std::size_t size, Escaping escaping)
{
    // Without entity substitution, libxml2 hands an ampersand in an attribute
    // value over as the character reference "&#38;"; no other "&" can remain.
    static constexpr std::string_view kAmpersandReference = "&#38;";
    MarkupText &out = m_result.text;
    const unsigned char limit = escaping == Escaping::Text ? 1 : 2;
    const char *runStart = text;
    const char *const end = text + size;
    for (const char *p = text;; ++p) {
        // Runs of plain bytes are copied whole; they are found eight bytes
        // at a time, and a byte to escape is rare.
        while (end - p >= 8 && !mayNeedEscape(p))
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

void MarkupWriter::writeNamespace(const xmlChar *prefix, const xmlChar *uri)
{
    MarkupText &out = m_result.text;
    out.append(" xmlns", 6);
    if (prefix) {
        out.append(':');
        writeName(nullptr, prefix);
    }
    out.append("=\"", 2);
    const char *text = uri ? reinterpret_cast<const char *>(uri) : "";
    writeEscaped(text, std::strlen(text), Escaping::Attribute);
    out.append('"');
}

void MarkupWriter::writeAttribute(const xmlChar **a) // localname, prefix, URI, value, end
{
    MarkupText &out = m_result.text;
    out.append(' ');
    writeName(a[1], a[0]);
    out.append("=\"", 2);
    const auto *value = reinterpret_cast<const char *>(a[3]);
    writeEscaped(value, std::size_t(reinterpret_cast<const char *>(a[4]) - value), Escaping::AttributeValue);
    out.append('"');
}

void MarkupWriter::writeAttributes(int nbNamespaces, const xmlChar **namespaces, int nbAttributes,
                                   const xmlChar **attributes, libxml::InputView tag)
{
    // The parser hands namespace declarations over apart from the other
    // attributes; where a tag has both, their order comes from its text.
    if (nbNamespaces > 0 && nbAttributes > 0) {
        auto text = [](const xmlChar *s) {
            return s ? std::string_view(reinterpret_cast<const char *>(s)) : std::string_view();
        };
        // Each name as the tag spells it, looked up in one pass, so that a
        // tag with many attributes costs no more than its length.
        std::unordered_map<std::string, std::pair<int, int>> byName; // (0 namespace | 1 attribute, index)
        byName.reserve(std::size_t(nbNamespaces + nbAttributes));
        for (int i = 0; i < nbNamespaces; ++i) {
            const std::string_view prefix = text(namespaces[2 * i]);
            std::string name = prefix.empty() ? std::string("xmlns") : "xmlns:" + std::string(prefix);
            byName.emplace(std::move(name), std::pair(0, i));
        }
        for (int i = 0; i < nbAttributes; ++i) {
            const std::string_view prefix = text(attributes[5 * i + 1]);
            std::string name(prefix);
            if (!prefix.empty())
                name += ':';
            name += text(attributes[5 * i]);
            byName.emplace(std::move(name), std::pair(1, i));
        }
        std::vector<std::pair<int, int>> plan;
        plan.reserve(byName.size());
        std::string key;
        for (std::string_view name : attributeNamesInFileOrder(tag)) {
            key.assign(name);
            const auto found = byName.find(key);
            if (found == byName.end())
                break;
            plan.push_back(found->second);
        }
        if (plan.size() == std::size_t(nbNamespaces + nbAttributes)) {
            for (const auto &[kind, i] : plan) {
                if (kind == 0)
                    writeNamespace(namespaces[2 * i], namespaces[2 * i + 1]);
                else
                    writeAttribute(attributes + 5 * i);
            }
            return;
        }
    }
    for (int i = 0; i < nbNamespaces; ++i)
        writeNamespace(namespaces[2 * i], namespaces[2 * i + 1]);
    for (int i = 0; i < nbAttributes; ++i)
        writeAttribute(attributes + 5 * i);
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
    switch (m_pending) {
    case Pending::None:
    case Pending::BlankText: // whitespace-only text is not kept
        break;
    case Pending::Text:
        break; // already written as it arrived
    case Pending::CData:
        m_result.text.append("]]>", 3);
        break;
    }
    m_blank.clear();
    m_pending = Pending::None;
}

} // namespace xa
