#pragma once

// A limit on the attributes of one start tag, enforced on the decoded text
// before the parser reads it: libxml2 2.9.14 (Debian 12) checks a tag's
// attributes for duplicates pair by pair, so one tag with a million attributes
// would keep it busy for hours. Internal to the engine.

#include <QtGlobal>

namespace xa {

// The most attributes (namespace declarations included) one start tag may have.
inline constexpr int kMaxAttributesPerTag = 10000;

// Follows the markup in UTF-8, piece after piece: every byte below 0x80 is
// the character it stands for, so the scan needs no decoding.
class AttributeLimit
{
public:
    // Takes the next piece; false once a start tag has more attributes than
    // kMaxAttributesPerTag.
    bool feed(const char *data, qint64 size);
    // The offset of the "<" of the start tag that broke the limit, in bytes
    // fed from the first piece on.
    qint64 offendingTag() const { return m_tagStart; }

private:
    // EndTag also stands for a declaration ("<!DOCTYPE ...>"): both end at the next ">".
    enum class State {
        Text,
        AfterLessThan,
        Opening,
        StartTag,
        InDoubleQuotes,
        InSingleQuotes,
        Comment,
        CData,
        Instruction,
        EndTag
    };

    State m_state = State::Text;
    qint64 m_offset = 0; // of the piece being read
    qint64 m_tagStart = -1;
    qint64 m_bodyStart = 0; // of the comment, CDATA section or instruction: its end needs bytes from here on
    int m_attributes = 0;
    int m_openingMatched = 0; // bytes of "<!--" or "<![CDATA[" seen after the "<"
    bool m_openingCData = false; // which of the two, once the byte after "!" told
    char m_last[2] = {0, 0}; // the last two bytes of the pieces before, for "-->", "]]>", "?>" across a cut
};

} // namespace xa
