#pragma once

// How the parser's SAX events reach the markup writer: straight, on the
// thread that parses (ParserEventWriter), or as a compact record that the
// thread which parses makes (ParserEventRecorder) and another thread plays
// to the writer (ParserEventReplay). Either way the writer sees the same
// calls. Internal to the engine.

#include "import/copybytes.h"
#include "import/libxmlcompat.h"
#include "import/markuptext.h"
#include "import/markupwriter.h"
#include "import/piecequeue.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace xa {

// The qualified names of one parse ("prefix:localname", "xmlns:prefix"),
// numbered in the order they first appear. libxml2 hands every name over from
// its dictionary, where each name stays, once and at one place, for the whole
// parse; so a name is found by where it is kept: most lookups cost a hash and
// a compare, and no name is measured twice.
class ParserNames
{
public:
    struct Number
    {
        std::uint32_t number;
        bool isNew; // the first time the name appears
    };

    ParserNames() : m_slots(256), m_mask(255) { m_start.push_back(0); }

    Number element(const xmlChar *prefix, const xmlChar *localname) // attributes, too
    {
        return find(prefix, localname, false);
    }
    // The name of the declaration of prefix; the default namespace's without one.
    Number namespaceDeclaration(const xmlChar *prefix)
    {
        return find(&kNamespaceKey, prefix ? static_cast<const void *>(prefix) : &kDefaultNamespaceKey, true);
    }

    std::string_view text(std::uint32_t number) const
    {
        return {m_text.data() + m_start[number], m_start[number + 1] - m_start[number]};
    }

private:
    struct Slot
    {
        const void *first = nullptr;
        const void *second = nullptr; // never null in a used slot
        std::uint32_t number = 0;
    };
    // Stand-ins for the parser's names in the keys of namespace declarations.
    static constexpr char kNamespaceKey = 1;
    static constexpr char kDefaultNamespaceKey = 2;

    static std::size_t hash(const void *first, const void *second)
    {
        const auto key = std::uint64_t(reinterpret_cast<std::uintptr_t>(second))
            ^ (std::uint64_t(reinterpret_cast<std::uintptr_t>(first)) << 1);
        return std::size_t((key * 0x9E3779B97F4A7C15ULL) >> 32);
    }
    Number find(const void *first, const void *second, bool declaration)
    {
        const std::size_t mask = m_mask;
        for (std::size_t i = hash(first, second) & mask;; i = (i + 1) & mask) {
            const Slot &slot = m_slots[i];
            if (slot.second == second && slot.first == first)
                return {slot.number, false};
            if (!slot.second)
                return add(i, first, second, declaration);
        }
    }
    Number add(std::size_t slot, const void *first, const void *second, bool declaration);

    std::vector<Slot> m_slots; // open addressing, a power of two long, at most half full
    std::size_t m_mask; // its size less one
    std::string m_text;
    std::vector<std::uint32_t> m_start; // of each name in m_text, and the end of the last
};

// The calls every taker of the parser's events has; tag is the parser's
// input, which holds the start tag just read up to its position, for the
// order of the attributes; markupFollows as for MarkupWriter::characters.
//
//   void startElement(const xmlChar *localname, const xmlChar *prefix, int nbNamespaces,
//                     const xmlChar **namespaces, int nbAttributes, const xmlChar **attributes,
//                     libxml::InputView tag);
//   void endElement(const xmlChar *localname, const xmlChar *prefix);
//   void characters(const xmlChar *ch, int len, bool markupFollows);
//   void cdataBlock(const xmlChar *value, int len);
//   void comment(const xmlChar *value);
//   void processingInstruction(const xmlChar *target, const xmlChar *data);

// Writes the events into markup text as they come.
class ParserEventWriter
{
public:
    ParserEventWriter() = default;
    explicit ParserEventWriter(MarkupText::Drain drain) : m_writer(std::move(drain)) {}

    void startElement(const xmlChar *localname, const xmlChar *prefix, int nbNamespaces, const xmlChar **namespaces,
                      int nbAttributes, const xmlChar **attributes, libxml::InputView tag);
    void endElement(const xmlChar *localname, const xmlChar *prefix)
    {
        m_writer.endElement(m_names.text(m_names.element(prefix, localname).number));
    }
    void characters(const xmlChar *ch, int len, bool markupFollows)
    {
        if (len > 0)
            m_writer.characters({reinterpret_cast<const char *>(ch), std::size_t(len)}, markupFollows);
    }
    void cdataBlock(const xmlChar *value, int len);
    void comment(const xmlChar *value);
    void processingInstruction(const xmlChar *target, const xmlChar *data);

    RootMarkup finish() { return m_writer.finish(); }

private:
    MarkupWriter m_writer;
    ParserNames m_names;
};

// Records the events and hands the record on in pieces of about 64 KiB, each
// made of whole events; what drain throws comes out of the call that
// recorded. Names go by number, their text only the first time.
class ParserEventRecorder
{
public:
    // Takes the piece over, and may leave a buffer to fill next in it.
    using Drain = std::function<void(Piece &piece)>;
    explicit ParserEventRecorder(Drain drain);

    void startElement(const xmlChar *localname, const xmlChar *prefix, int nbNamespaces, const xmlChar **namespaces,
                      int nbAttributes, const xmlChar **attributes, libxml::InputView tag);
    void endElement(const xmlChar *, const xmlChar *)
    {
        char *at = room(1);
        *at++ = char(Kind::End);
        done(at);
        m_afterMarkup = true;
    }
    void characters(const xmlChar *ch, int len, bool markupFollows)
    {
        if (len <= 0)
            return;
        const std::string_view text(reinterpret_cast<const char *>(ch), std::size_t(len));
        // Blank text between two pieces of markup is left out by the writer;
        // it need not cross over.
        if (markupFollows && m_afterMarkup && isBlank(text))
            return;
        recordText(markupFollows ? Kind::TextBeforeMarkup : Kind::Text, text.data(), text.size());
    }
    void cdataBlock(const xmlChar *value, int len);
    void comment(const xmlChar *value);
    void processingInstruction(const xmlChar *target, const xmlChar *data);

    // Hands the last piece on.
    void finish() { handOn(); }

    // The record, event by event: a kind byte, then for
    //   Start          attribute count, element name, then for each attribute
    //                  (namespace declarations among them) its name, size, value
    //   End            nothing: the innermost open element ends
    //   Text, TextBeforeMarkup, CData, Comment      size, text
    //   Instruction    size, target, size, data
    // Numbers and sizes are four bytes in the machine's order. A name is its
    // number; the first time, kNewName is set and its size and text follow.
    enum class Kind : std::uint8_t { Start, End, Text, TextBeforeMarkup, CData, Comment, Instruction };
    static constexpr std::uint32_t kNewName = 0x80000000u;

private:
    static constexpr std::size_t kPieceBytes = std::size_t(1) << 16;
    // Room for a full piece and one more event of up to its size.
    static constexpr std::size_t kBufferBytes = 2 * kPieceBytes;

    // Makes room for size more bytes after at, the end of what is written so
    // far, and returns where to write them: room for the next write only,
    // every write asks for its own. Writing goes through a pointer of the
    // caller's, which the compiler keeps in a register, and ends with done().
    char *room(char *at, std::size_t size)
    {
        m_used = std::size_t(at - m_data.get());
        if (size > m_capacity - m_used)
            grow(size);
        return m_data.get() + m_used;
    }
    char *room(std::size_t size) { return room(m_data.get() + m_used, size); }
    static char *put(char *at, std::uint32_t value)
    {
        std::memcpy(at, &value, 4);
        return at + 4;
    }
    static char *put(char *at, const char *data, std::size_t size)
    {
        copyBytes(at, data, size);
        return at + size;
    }
    char *putName(char *at, ParserNames::Number name)
    {
        at = room(at, 4);
        return name.isNew ? putNewName(at, name.number) : put(at, name.number);
    }
    char *putNewName(char *at, std::uint32_t number);
    void recordText(Kind kind, const char *text, std::size_t size)
    {
        const std::uint32_t recorded = sizeOf(size);
        char *at = room(1 + 4 + recorded);
        *at++ = char(kind);
        at = put(at, recorded);
        done(put(at, text, recorded));
        m_afterMarkup = kind == Kind::Comment; // a comment is markup; text and CDATA are not
    }
    // The parser hands over no text near 2 GiB (its limit is 10 MB), so a
    // size always fits beside the flag.
    static std::uint32_t sizeOf(std::size_t size)
    {
        if (size >= kNewName)
            tooLong();
        return std::uint32_t(size);
    }
    [[noreturn]] static void tooLong();
    // Ends an event written up to at.
    void done(char *at)
    {
        m_used = std::size_t(at - m_data.get());
        if (m_used >= kPieceBytes)
            handOn();
    }
    void grow(std::size_t size);
    void handOn();

    Drain m_drain;
    std::unique_ptr<char[]> m_data;
    std::size_t m_capacity = 0;
    std::size_t m_used = 0;
    ParserNames m_names;
    bool m_afterMarkup = true; // no text recorded since the last markup
};

// Plays recorded pieces, in the order they were recorded, to a writer.
class ParserEventReplay
{
public:
    explicit ParserEventReplay(MarkupWriter &writer) : m_writer(writer) { m_nameStart.push_back(0); }

    void play(const char *piece, std::size_t size);

private:
    // A name's number, taking its text along the first time.
    std::uint32_t takeName(const char *&p)
    {
        std::uint32_t field;
        std::memcpy(&field, p, 4);
        p += 4;
        if (field & ParserEventRecorder::kNewName)
            return takeNewName(p, field & ~ParserEventRecorder::kNewName);
        return field;
    }
    std::uint32_t takeNewName(const char *&p, std::uint32_t number);
    std::string_view name(std::uint32_t number) const
    {
        return {m_nameText.data() + m_nameStart[number], m_nameStart[number + 1] - m_nameStart[number]};
    }

    MarkupWriter &m_writer;
    std::string m_nameText;
    std::vector<std::uint32_t> m_nameStart; // of each name in m_nameText, and the end of the last
    std::vector<std::uint32_t> m_open; // the names of the open elements
};

} // namespace xa
