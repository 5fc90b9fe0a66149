// The parser's SAX callbacks: straight to the markup writer, or recorded for
// the other thread and replayed there.

#include "import/parserevents.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <unordered_map>
#include <utility>

namespace xa {

namespace {

// A null pointer becomes an empty view, so an absent prefix, default namespace or missing
// instruction data needs no case of its own. The view borrows the parser's memory and copies
// nothing.
std::string_view textOf(const xmlChar *s)
{
    return s ? std::string_view(reinterpret_cast<const char *>(s)) : std::string_view();
}

// The names in the start tag the parser has just read, namespace declarations
// included, in the order of the file; empty when its text is no longer at hand.
std::vector<std::string_view> attributeNamesInFileOrder(libxml::InputView input)
{
    // Every way of failing returns an empty list rather than the names found so far, so the caller
    // never works from half a tag.
    if (!input.valid())
        return {};
    const char *base = input.base;
    const char *end = input.cur;
    // A "<" cannot stand inside an attribute value: the nearest one before
    // the parser's position opens this tag.
    const char *p = end;
    while (p > base && *p != '<')
        --p;
    // The walk back also stops at the start of the buffer, where the byte need not be a "<": then
    // the tag's beginning is gone.
    if (*p != '<')
        return {};
    auto isSpace = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
    ++p;
    while (p < end && !isSpace(*p) && *p != '/' && *p != '>')
        ++p; // the element name
    std::vector<std::string_view> names;
    // Each turn reads one name, "=" and quoted value. For <a x="1" xmlns:p='u'> the list becomes
    // x, xmlns:p.
    for (;;) {
        while (p < end && isSpace(*p))
            ++p;
        // The regular end: the parser's position or the tag's close comes where the next name
        // would start, so the list is complete.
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
        // Only the same quote closes the value, so an apostrophe within double quotes, or a "/",
        // ">" or "=" in the value, is skipped with it.
        const char quote = *p++;
        while (p < end && *p != quote)
            ++p;
        if (p >= end)
            return {};
        ++p;
    }
}

// The order of the file for a start tag with both namespace declarations
// and other attributes, which the parser hands over apart: (isNamespace,
// index) for each; empty when the tag's text cannot tell.
std::vector<std::pair<bool, int>> fileOrder(int nbNamespaces, const xmlChar **namespaces, int nbAttributes,
                                            const xmlChar **attributes, libxml::InputView tag)
{
    // Each name as the tag spells it, looked up in one pass, so that a tag
    // with many attributes costs no more than its length.
    std::unordered_map<std::string, std::pair<bool, int>> byName;
    byName.reserve(std::size_t(nbNamespaces + nbAttributes));
    // The parser gives two pointers for each declaration, prefix and URI; a null prefix is the
    // default namespace, spelled plain "xmlns" in the tag.
    for (int i = 0; i < nbNamespaces; ++i) {
        const std::string_view prefix = textOf(namespaces[2 * i]);
        std::string name = prefix.empty() ? std::string("xmlns") : "xmlns:" + std::string(prefix);
        byName.emplace(std::move(name), std::pair(true, i));
    }
    // Five pointers for each attribute: localname, prefix, URI, value and value end. Prefix and
    // localname are joined again, since the tag spells them as one word.
    for (int i = 0; i < nbAttributes; ++i) {
        const std::string_view prefix = textOf(attributes[5 * i + 1]);
        std::string name(prefix);
        if (!prefix.empty())
            name += ':';
        name += textOf(attributes[5 * i]);
        byName.emplace(std::move(name), std::pair(false, i));
    }
    std::vector<std::pair<bool, int>> plan;
    plan.reserve(byName.size());
    std::string key;
    for (std::string_view name : attributeNamesInFileOrder(tag)) {
        key.assign(name);
        const auto found = byName.find(key);
        // A name the parser did not report means that text and events do not match, so the whole
        // order is given up.
        if (found == byName.end())
            return {};
        plan.push_back(found->second);
    }
    // The parser can hand over more than the tag spells, such as an attribute defaulted by a DTD.
    // With one declaration and two attributes, but only two names in the tag, 2 differs from 3 and
    // the order is given up, so that none is lost. An empty name list ends here too.
    if (plan.size() != std::size_t(nbNamespaces + nbAttributes))
        return {};
    return plan;
}

// Calls visit(isNamespace, index) for each namespace declaration and
// attribute of a start tag, in the order of the file where it can tell,
// else the declarations first.
template<typename Visit>
void forEachAttribute(int nbNamespaces, const xmlChar **namespaces, int nbAttributes, const xmlChar **attributes,
                      libxml::InputView tag, Visit &&visit)
{
    // Only a mix of both kinds can be out of order; with one kind the parser's own order is used
    // and the lookup is spared. As both counts are above zero here, an empty plan can only mean
    // that the order is unknown.
    if (nbNamespaces > 0 && nbAttributes > 0) {
        const std::vector<std::pair<bool, int>> plan
            = fileOrder(nbNamespaces, namespaces, nbAttributes, attributes, tag);
        if (!plan.empty()) {
            for (const auto &[isNamespace, i] : plan)
                visit(isNamespace, i);
            return;
        }
    }
    for (int i = 0; i < nbNamespaces; ++i)
        visit(true, i);
    for (int i = 0; i < nbAttributes; ++i)
        visit(false, i);
}

// An attribute's value: [attributes[3], attributes[4]).
std::string_view attributeValue(const xmlChar **attribute)
{
    // The value has no terminating null of its own, so its length comes from the end pointer and
    // textOf would read too far.
    const auto *value = reinterpret_cast<const char *>(attribute[3]);
    return {value, std::size_t(reinterpret_cast<const char *>(attribute[4]) - value)};
}

// Reads a four-byte number and moves p behind it. Numbers follow text of any length in the record
// and may be unaligned, hence memcpy instead of a cast. The caller must know that four bytes are
// left.
std::uint32_t take(const char *&p)
{
    std::uint32_t value;
    std::memcpy(&value, p, 4);
    p += 4;
    return value;
}

} // namespace

// Enters a new name at the given free slot and returns its number, with true for "new". The key is
// the pair of pointers, not the text they point to: equal text at other addresses gets a number of
// its own.
ParserNames::Number ParserNames::add(std::size_t slot, const void *first, const void *second, bool declaration)
{
    // m_start has one entry more than there are names, as each name's end is the next one's start;
    // so the next number is its size less one.
    const auto number = std::uint32_t(m_start.size() - 1);
    // kNewName is a flag that the recorder ORs into the number, so numbers must stay below it. The
    // check comes before any change to the table.
    if (number >= ParserEventRecorder::kNewName)
        throw std::length_error("too many names to record");
    // Offsets into the names' text are four bytes, as in the record.
    const std::size_t textBefore = m_text.size();
    const auto *prefix = static_cast<const xmlChar *>(first);
    const auto *localname = static_cast<const xmlChar *>(second);
    if (declaration) {
        m_text += "xmlns";
        // A null second marks a free slot, so the default namespace, which has no prefix, is keyed
        // by the address of kDefaultNamespaceKey instead.
        if (second != &kDefaultNamespaceKey) {
            m_text += ':';
            m_text += textOf(localname);
        }
    } else {
        if (prefix) {
            m_text += textOf(prefix);
            m_text += ':';
        }
        m_text += textOf(localname);
    }
    if (m_text.size() > std::numeric_limits<std::uint32_t>::max()) {
        // Takes the appended text off again, so that after the throw the text still ends where
        // m_start says.
        m_text.resize(textBefore);
        throw std::length_error("names too long to record");
    }
    m_start.push_back(std::uint32_t(m_text.size()));
    // Stored before the table may grow, so that the loop below moves this entry along with the
    // others.
    m_slots[slot] = {first, second, number};
    // Keeps the table at most about half full, so a probe soon meets a free slot and is sure to
    // end. With 16 slots it doubles when m_start reaches 9 entries, since 18 exceeds 16.
    if (2 * m_start.size() > m_slots.size()) {
        std::vector<Slot> old(m_slots.size() * 2);
        old.swap(m_slots);
        // The mask works as a remainder only while the size is a power of two, which doubling
        // preserves. It changes every entry's place, so all are entered anew.
        m_mask = m_slots.size() - 1;
        const std::size_t mask = m_mask;
        for (const Slot &used : old) {
            if (!used.second)
                continue;
            // Starts at the hashed place and steps on, wrapping at the end, to the first free
            // slot.
            std::size_t k = hash(used.first, used.second) & mask;
            while (m_slots[k].second)
                k = (k + 1) & mask;
            m_slots[k] = used;
        }
    }
    return {number, true};
}

void ParserEventWriter::startElement(const xmlChar *localname, const xmlChar *prefix, int nbNamespaces,
                                     const xmlChar **namespaces, int nbAttributes, const xmlChar **attributes,
                                     libxml::InputView tag)
{
    // The name's text is used at once: entering another name may move the text of all names.
    m_writer.startElement(m_names.text(m_names.element(prefix, localname).number));
    forEachAttribute(nbNamespaces, namespaces, nbAttributes, attributes, tag, [&](bool isNamespace, int i) {
        if (isNamespace) {
            m_writer.attribute(m_names.text(m_names.namespaceDeclaration(namespaces[2 * i]).number),
                               textOf(namespaces[2 * i + 1]));
        } else {
            const xmlChar **a = attributes + 5 * i; // localname, prefix, URI, value, end
            m_writer.attribute(m_names.text(m_names.element(a[1], a[0]).number), attributeValue(a));
        }
    });
}

void ParserEventWriter::cdataBlock(const xmlChar *value, int len)
{
    // A negative length would turn into a huge size, so it counts as zero.
    m_writer.cdataBlock({reinterpret_cast<const char *>(value), std::size_t(std::max(len, 0))});
}

void ParserEventWriter::comment(const xmlChar *value)
{
    m_writer.comment(textOf(value));
}

void ParserEventWriter::processingInstruction(const xmlChar *target, const xmlChar *data)
{
    m_writer.processingInstruction(textOf(target), textOf(data));
}

ParserEventRecorder::ParserEventRecorder(Drain drain)
        : m_drain(std::move(drain)), m_data(std::make_unique_for_overwrite<char[]>(kBufferBytes)),
          m_capacity(kBufferBytes)
{}

void ParserEventRecorder::startElement(const xmlChar *localname, const xmlChar *prefix, int nbNamespaces,
                                       const xmlChar **namespaces, int nbAttributes, const xmlChar **attributes,
                                       libxml::InputView tag)
{
    char *at = room(1 + 4);
    *at++ = char(Kind::Start);
    // The count goes ahead of the attributes, and replay relies on it. It holds because
    // forEachAttribute visits each declaration and attribute once, whether it follows the plan or
    // not.
    at = put(at, std::uint32_t(nbNamespaces + nbAttributes));
    at = putName(at, m_names.element(prefix, localname));
    forEachAttribute(nbNamespaces, namespaces, nbAttributes, attributes, tag, [&](bool isNamespace, int i) {
        std::string_view value;
        if (isNamespace) {
            value = textOf(namespaces[2 * i + 1]);
            at = putName(at, m_names.namespaceDeclaration(namespaces[2 * i]));
        } else {
            const xmlChar **a = attributes + 5 * i;
            value = attributeValue(a);
            at = putName(at, m_names.element(a[1], a[0]));
        }
        const std::uint32_t size = sizeOf(value.size());
        // Making room may move the record to a larger buffer, so writing goes on from the returned
        // position. The value is not affected, as it lies in the parser's memory.
        at = room(at, 4 + size);
        at = put(at, size);
        at = put(at, value.data(), size);
    });
    done(at);
    m_afterMarkup = true;
}

void ParserEventRecorder::cdataBlock(const xmlChar *value, int len)
{
    recordText(Kind::CData, reinterpret_cast<const char *>(value), std::size_t(std::max(len, 0)));
}

void ParserEventRecorder::comment(const xmlChar *value)
{
    const std::string_view comment = textOf(value);
    recordText(Kind::Comment, comment.data(), comment.size());
}

void ParserEventRecorder::processingInstruction(const xmlChar *target, const xmlChar *data)
{
    const std::string_view targetText = textOf(target);
    const std::string_view dataText = textOf(data);
    const std::uint32_t targetSize = sizeOf(targetText.size());
    const std::uint32_t dataSize = sizeOf(dataText.size());
    // One request covers the whole event: a target of 1 byte with data of 3 takes 1 + 4 + 1 + 4 +
    // 3 = 13 bytes. Null data is recorded with size 0.
    char *at = room(1 + 4 + targetSize + 4 + dataSize);
    *at++ = char(Kind::Instruction);
    at = put(at, targetSize);
    at = put(at, targetText.data(), targetSize);
    at = put(at, dataSize);
    done(put(at, dataText.data(), dataSize));
    m_afterMarkup = true;
}

// Records a name at its first use: flagged number, length, text. The caller has already made room
// for the number. A new name "row" takes 4 + 4 + 3 bytes.
char *ParserEventRecorder::putNewName(char *at, std::uint32_t number)
{
    const std::string_view text = m_names.text(number);
    at = put(at, number | kNewName);
    at = room(at, 4 + text.size());
    at = put(at, std::uint32_t(text.size()));
    return put(at, text.data(), text.size());
}

void ParserEventRecorder::tooLong()
{
    throw std::length_error("text too long to record");
}

void ParserEventRecorder::grow(std::size_t size)
{
    // Only an event larger than a piece gets here: it stays whole.
    const std::size_t capacity = std::max(2 * m_capacity, m_used + size);
    // Allocated before the old buffer is given up, so a failed allocation leaves the record as it
    // was.
    auto data = std::make_unique_for_overwrite<char[]>(capacity);
    // Without a buffer, as after a drain that threw, m_used is 0 and there is nothing to copy
    // from.
    if (m_used > 0)
        std::memcpy(data.get(), m_data.get(), m_used);
    m_data = std::move(data);
    m_capacity = capacity;
}

void ParserEventRecorder::handOn()
{
    if (m_used == 0)
        return;
    // The drain gets the piece by reference and may move the data out or leave it. What it leaves
    // is used again, which spares an allocation for each piece.
    Piece piece{std::move(m_data), std::exchange(m_used, 0), std::exchange(m_capacity, 0)};
    // Should drain throw, the recorder is left empty, without a buffer.
    m_drain(piece);
    // A buffer that grew for a large event is not kept.
    if (piece.data && piece.capacity == kBufferBytes)
        m_data = std::move(piece.data);
    else
        m_data = std::make_unique_for_overwrite<char[]>(kBufferBytes);
    m_capacity = kBufferBytes;
}

// Pieces must be played in the order recorded, since name numbers and open elements carry over
// from one to the next. Each piece must hold whole events: reads within an event are not checked
// against end.
void ParserEventReplay::play(const char *piece, std::size_t size)
{
    using Kind = ParserEventRecorder::Kind;
    const char *p = piece;
    const char *const end = piece + size;
    while (p < end) {
        const auto kind = static_cast<Kind>(*p++);
        switch (kind) {
        case Kind::Start: {
            const std::uint32_t count = take(p);
            const std::uint32_t element = takeName(p);
            m_writer.startElement(name(element));
            // An end event carries no name; it takes the one of the innermost open element from
            // here.
            m_open.push_back(element);
            for (std::uint32_t k = 0; k < count; ++k) {
                const std::uint32_t attribute = takeName(p);
                const std::uint32_t n = take(p);
                // The name is looked up only after takeName, which may append to the names' text
                // and move it. The value is a view into the piece.
                m_writer.attribute(name(attribute), {p, n});
                p += n;
            }
            break;
        }
        case Kind::End:
            if (!m_open.empty()) {
                m_writer.endElement(name(m_open.back()));
                m_open.pop_back();
            }
            break;
        // These four share one layout, size and bytes. TextBeforeMarkup differs from Text only in
        // telling the writer that the text node ends here.
        case Kind::Text:
        case Kind::TextBeforeMarkup:
        case Kind::CData:
        case Kind::Comment: {
            const std::uint32_t n = take(p);
            const std::string_view recorded(p, n);
            p += n;
            if (kind == Kind::CData)
                m_writer.cdataBlock(recorded);
            else if (kind == Kind::Comment)
                m_writer.comment(recorded);
            else
                m_writer.characters(recorded, kind == Kind::TextBeforeMarkup);
            break;
        }
        case Kind::Instruction: {
            const std::uint32_t targetSize = take(p);
            const std::string_view target(p, targetSize);
            p += targetSize;
            const std::uint32_t dataSize = take(p);
            m_writer.processingInstruction(target, {p, dataSize});
            p += dataSize;
            break;
        }
        default:
            // Without a known kind the event's length is unknown too, so it cannot be skipped.
            throw std::logic_error("unknown event in the record");
        }
    }
}

std::uint32_t ParserEventReplay::takeNewName(const char *&p, std::uint32_t number)
{
    const std::uint32_t n = take(p);
    // Names must arrive in the order of their numbers, as a number is the index into m_nameStart.
    // With two names known it has three entries, and only number 2 may follow.
    if (number + 1 != m_nameStart.size())
        throw std::logic_error("names out of order in the record");
    // Compared by subtraction, so that the sum cannot overflow; offsets into the text are four
    // bytes.
    if (n > std::numeric_limits<std::uint32_t>::max() - m_nameText.size())
        throw std::length_error("too many names to play");
    m_nameText.append(p, n);
    m_nameStart.push_back(std::uint32_t(m_nameText.size()));
    p += n;
    return number;
}

} // namespace xa
