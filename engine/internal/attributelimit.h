#pragma once

// A limit on the attributes of one start tag, enforced on the raw bytes before
// the parser reads them: libxml2 2.9.14 (Debian 12) checks a tag's attributes for
// duplicates pair by pair, so one tag with a million attributes would keep it
// busy for hours. Internal to the engine.

#include <QtGlobal>

#include <string>

namespace xa {

// The most attributes (namespace declarations included) one start tag may have.
inline constexpr int kMaxAttributesPerTag = 10000;

// Follows the markup in bytes of an encoding that writes "<", ">", "=",
// quotes and "-", "]", "?" as their ASCII bytes (UTF-8 and the single-byte
// code pages), piece after piece.
class AttributeLimit
{
public:
    // Takes the next piece; false once a start tag has more attributes than
    // kMaxAttributesPerTag.
    bool feed(const char *data, qint64 size);
    // The byte offset of the "<" of the start tag that broke the limit.
    qint64 offendingTag() const { return m_tagStart; }

private:
    enum class State { Text, AfterLessThan, StartTag, Quoted, Comment, CData, Instruction, Declaration, EndTag };

    State m_state = State::Text;
    qint64 m_offset = 0; // of the piece being read
    qint64 m_tagStart = -1;
    int m_attributes = 0;
    char m_quote = 0;
    std::string m_opening; // what follows "<" until it tells the kind of markup
    char m_last[2] = {0, 0}; // the two bytes before the current one, for "-->", "]]>", "?>"
};

} // namespace xa
