/*
 * Scans markup handed over in pieces and stops as soon as one start tag holds more attributes than
 * allowed. It is a byte-level state machine, not a parser: an attribute is counted by its "="
 * outside quotes, and comments, CDATA sections, instructions, declarations and end tags are passed
 * over so that a "=" in them does not count. State, quote, count and the last two bytes live in
 * members, so a construct may be cut anywhere between two calls; the pieces must therefore arrive
 * in order and without gaps.
 */
#include "engine/internal/attributelimit.h"

#include <array>
#include <cstring>
#include <string_view>

namespace xa {

namespace {

// Null means the rest of the piece lacks c; callers then move to end and stay in their state for
// the next piece.
const char *find(const char *from, const char *end, char c)
{
    return static_cast<const char *>(std::memchr(from, c, std::size_t(end - from)));
}

// Indexed by the byte as unsigned char, since a plain char above 127 could be negative and reach
// outside the table.
constexpr auto kStartTagStops = [] {
    std::array<bool, 256> stops{};
    for (const unsigned char c : {'>', '"', '\'', '='})
        stops[c] = true;
    return stops;
}();

} // namespace

bool AttributeLimit::feed(const char *data, qint64 size)
{
    const char *p = data;
    const char *const end = data + size;
    auto remember = [this](char c) {
        m_last[0] = m_last[1];
        m_last[1] = c;
    };
    while (p < end) {
        switch (m_state) {
        case State::Text: {
            const char *lt = find(p, end, '<');
            if (!lt) {
                p = end;
                break;
            }
            // An offset in the whole input, not the piece: with 100 bytes fed before and "<" at
            // index 5, it is 105.
            m_tagStart = m_offset + (lt - data);
            m_opening.clear();
            m_state = State::AfterLessThan;
            p = lt + 1;
            break;
        }
        case State::AfterLessThan: {
            // Most markup is a start or an end tag, told by the first byte.
            if (m_opening.empty() && *p != '!') {
                if (*p == '/') {
                    m_state = State::EndTag;
                    ++p;
                } else if (*p == '?') {
                    m_state = State::Instruction;
                    m_last[0] = m_last[1] = 0;
                    ++p;
                } else {
                    // The byte is not consumed, so StartTag itself sees it, even if it is already
                    // a ">".
                    m_attributes = 0;
                    m_state = State::StartTag;
                }
                break;
            }
            // Gathered byte by byte because "!--" or "![CDATA[" may be split between pieces.
            m_opening.push_back(*p++);
            const std::string_view seen(m_opening);
            if (seen == "/") {
                m_state = State::EndTag;
            } else if (seen == "?") {
                m_state = State::Instruction;
                m_last[0] = m_last[1] = 0;
            } else if (seen.starts_with("!")) {
                if (seen == "!--") {
                    m_state = State::Comment;
                    // Cleared so that the opening's own dashes cannot help to close it: "<!-->"
                    // leaves the comment open.
                    m_last[0] = m_last[1] = 0;
                } else if (seen == "![CDATA[") {
                    m_state = State::CData;
                    m_last[0] = m_last[1] = 0;
                } else if (!std::string_view("!--").starts_with(seen)
                           && !std::string_view("![CDATA[").starts_with(seen)) {
                    // "!D" can no longer become either opening, while "!-" or "![CD" stays
                    // undecided and waits for more bytes.
                    m_state = State::Declaration;
                }
            } else {
                m_attributes = 0;
                m_state = State::StartTag;
                --p; // the byte may already close the tag
            }
            break;
        }
        case State::StartTag:
            for (; p < end && m_state == State::StartTag; ++p) {
                // Most bytes of a tag are none of the four that matter.
                while (end - p >= 4 && !kStartTagStops[static_cast<unsigned char>(p[0])]
                       && !kStartTagStops[static_cast<unsigned char>(p[1])]
                       && !kStartTagStops[static_cast<unsigned char>(p[2])]
                       && !kStartTagStops[static_cast<unsigned char>(p[3])])
                    p += 4;
                // Finds the exact stop within the last group of four, or walks the up to three
                // bytes left over.
                while (p < end && !kStartTagStops[static_cast<unsigned char>(*p)])
                    ++p;
                if (p == end)
                    break;
                switch (*p) {
                case '>':
                    m_state = State::Text;
                    break;
                case '"':
                case '\'': {
                    // The value is skipped here when it ends in this piece.
                    if (const char *close = find(p + 1, end, *p)) {
                        // Left on the closing quote; the loop's ++p steps past it.
                        p = close;
                        break;
                    }
                    m_quote = *p;
                    m_state = State::Quoted;
                    break;
                }
                case '=':
                    // Returning here leaves m_tagStart at the offending tag's "<", while m_offset
                    // still excludes this piece.
                    if (++m_attributes > kMaxAttributesPerTag)
                        return false;
                    break;
                default:
                    break;
                }
            }
            break;
        case State::Quoted: {
            const char *close = find(p, end, m_quote);
            p = close ? close + 1 : end;
            if (close)
                m_state = State::StartTag;
            break;
        }
        case State::EndTag:
        case State::Declaration: {
            const char *gt = find(p, end, '>');
            p = gt ? gt + 1 : end;
            if (gt)
                m_state = State::Text;
            break;
        }
        case State::Comment:
        case State::CData:
        case State::Instruction: {
            // Ends at "-->", "]]>" or "?>": the closing ">" with what stands before it.
            for (; p < end; ++p) {
                const char c = *p;
                if (c == '>') {
                    const bool closes = m_state == State::Comment ? m_last[0] == '-' && m_last[1] == '-'
                        : m_state == State::CData                 ? m_last[0] == ']' && m_last[1] == ']'
                                                                  : m_last[1] == '?';
                    if (closes) {
                        m_state = State::Text;
                        ++p;
                        break;
                    }
                }
                // Remembered only after the test, so m_last holds the two bytes before c. With
                // "--" ending one piece and ">" starting the next, the comment still closes.
                remember(c);
            }
            break;
        }
        }
    }
    m_offset += size;
    return true;
}

} // namespace xa
