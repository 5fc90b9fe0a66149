// Counts the attributes of each start tag in the decoded text, so that one tag
// with a million of them is refused before the parser sees it.

#include "decode/attributelimit.h"

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace xa {

namespace {

using Index = std::ptrdiff_t;
using Stops = std::uint64_t; // bit i: byte i of a window is a stop

// The scan stops only at the bytes that can change its state: < = > and both
// quotes. Everything else (names, values, text, comment bodies) is passed over
// a window of 64 bytes at a time, its stops found at once as the bits of one
// word; each state takes the stops in turn and passes over those that mean
// nothing to it.
constexpr Index kWindow = 64;

constexpr auto kIsStop = [] {
    std::array<bool, 256> stops{};
    for (const unsigned char c : {'<', '=', '>', '"', '\''})
        stops[c] = true;
    return stops;
}();

inline Stops stopsScalar(const char *p, Index count)
{
    Stops stops = 0;
    for (Index i = 0; i < count; ++i)
        stops |= Stops(kIsStop[static_cast<unsigned char>(p[i])]) << i;
    return stops;
}

#if defined(__SSE2__)
inline Stops stops16(const char *p)
{
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
    // "<", "=" and ">" are 0x3C to 0x3E: moved to the top of the signed range,
    // one comparison finds all three.
    const __m128i brackets = _mm_cmpgt_epi8(_mm_add_epi8(v, _mm_set1_epi8(0x7F - 0x3E)), _mm_set1_epi8(0x7F - 3));
    // Both quotes, 0x22 and 0x27, in one comparison; "#" and "&" come along
    // and are passed over as no state has a use for them.
    const __m128i quotes = _mm_cmpeq_epi8(_mm_or_si128(v, _mm_set1_epi8(0x05)), _mm_set1_epi8(0x27));
    return unsigned(_mm_movemask_epi8(_mm_or_si128(brackets, quotes)));
}
#else
inline Stops stops16(const char *p)
{
    return stopsScalar(p, 16);
}
#endif

inline Stops stopsOfWindow(const char *p)
{
    return stops16(p) | stops16(p + 16) << 16 | stops16(p + 32) << 32 | stops16(p + 48) << 48;
}

constexpr char kCommentOpening[] = "!--";
constexpr char kCDataOpening[] = "![CDATA[";

} // namespace

// A state machine over the stops, written with labels: each state is a loop
// of its own that passes straight to the next state; only when the windows
// read run out does the state go through m_state, to find its way back once
// the next ones are read.
bool AttributeLimit::feed(const char *data, qint64 size)
{
    if (size == 0)
        return true;
    const char *const end = data + size;
    const char *const last = end - 1;
    const char *w = data; // the window
    Stops stops = 0; // of the window, those passed cleared
    // Two windows are read at a time: the stops of the second wait here,
    // taken up without a trip through m_state.
    Stops following = 0;
    const char *readEnd = data; // of the windows read
    Index i = 0; // the stop in hand, w[i]
    int room = kMaxAttributesPerTag - m_attributes; // for attributes of this tag
    const char *lessThan = nullptr; // the last "<" of text in this piece
    const char *p = data; // a byte of "<!--" or "<![CDATA[", read on its own

    // The next stop of the window, or false once it has none.
    auto next = [&] {
        if (stops == 0) {
            if (following == 0)
                return false;
            stops = following;
            following = 0;
            w += kWindow;
        }
        i = std::countr_zero(stops);
        stops &= stops - 1;
        return true;
    };
    // Whether the stop in hand ends a comment, CDATA section or instruction:
    // the `count` bytes before it are `c` and come after the opening.
    auto closes = [&](char c, int count) {
        const Index at = w + i - data;
        if (m_offset + at - count < m_bodyStart)
            return false;
        for (int back = 1; back <= count; ++back) {
            const Index k = at - back;
            if ((k >= 0 ? data[k] : m_last[2 + k]) != c)
                return false;
        }
        return true;
    };

    // Markup cut after its first byte or two is taken up byte by byte.
    if (m_state == State::AfterLessThan)
        goto afterLessThan;
    if (m_state == State::Opening)
        goto opening;

readWindow:
    following = 0;
    if (end - w >= 2 * kWindow) {
        stops = stopsOfWindow(w);
        following = stopsOfWindow(w + kWindow);
        readEnd = w + 2 * kWindow;
    } else if (end - w >= kWindow) {
        stops = stopsOfWindow(w);
        readEnd = w + kWindow;
    } else {
        // The last 64 bytes of the piece, the window at their end: nothing
        // outside the piece is read.
        stops = size >= kWindow ? stopsOfWindow(end - kWindow) >> (kWindow - (end - w)) : stopsScalar(w, end - w);
        readEnd = end;
    }
    // A "<" that ends the piece is kept back, so that the byte after any "<"
    // the states meet can be read; only text takes it up, once all else is
    // done.
    if (readEnd == end && *last == '<') {
        if (end - w > kWindow)
            following &= ~(Stops(1) << (end - w - kWindow - 1));
        else
            stops &= ~(Stops(1) << (end - w - 1));
    }
    switch (m_state) {
    case State::Text:
        goto text;
    case State::StartTag:
        goto startTag;
    case State::InDoubleQuotes:
        goto inDoubleQuotes;
    case State::InSingleQuotes:
        goto inSingleQuotes;
    case State::Comment:
        goto comment;
    case State::CData:
        goto cdata;
    case State::Instruction:
        goto instruction;
    case State::EndTag:
        goto endTag;
    case State::AfterLessThan:
    case State::Opening:
        break;
    }
    Q_UNREACHABLE();

nextWindow:
    if (readEnd == end)
        goto end;
    w = readEnd;
    goto readWindow;

text:
    do {
        if (!next()) {
            m_state = State::Text;
            goto nextWindow;
        }
    } while (w[i] != '<');
    lessThan = w + i;
    // Most markup is a start or an end tag, told by the byte after "<". A "/",
    // "?" or "!" is no stop, and any other byte is left for the tag, which it
    // may already close: the window goes on either way.
    if (lessThan[1] == '/')
        goto endTag;
    // A name mostly starts with a letter, above "?" and "!".
    if (lessThan[1] <= '?') {
        if (lessThan[1] == '?') {
            m_bodyStart = m_offset + (lessThan - data) + 2;
            goto instruction;
        }
        if (lessThan[1] == '!') {
            m_openingMatched = 1;
            p = lessThan + 2;
            goto opening;
        }
    }
    room = kMaxAttributesPerTag;
    goto startTag;

afterLessThan: // the "<" ended the piece before
    switch (data[0]) {
    case '/':
        m_state = State::EndTag;
        break;
    case '?':
        m_bodyStart = m_offset + 1;
        m_state = State::Instruction;
        break;
    case '!':
        m_openingMatched = 1;
        p = data + 1;
        goto opening;
    default:
        room = kMaxAttributesPerTag;
        m_state = State::StartTag;
        break;
    }
    goto readWindow;

opening: // p: the next byte after "<!", read one by one until it tells the kind
    for (; p < end; ++p) {
        const char c = *p;
        if (m_openingMatched == 1 && (c == '-' || c == '[')) {
            m_openingCData = c == '[';
            m_openingMatched = 2;
            continue;
        }
        const char *const expected = m_openingCData ? kCDataOpening : kCommentOpening;
        if (m_openingMatched == 1 || c != expected[m_openingMatched]) {
            // A declaration; the byte that told it is taken with the opening.
            m_state = State::EndTag;
            break;
        }
        if (expected[++m_openingMatched] == 0) {
            m_bodyStart = m_offset + (p - data) + 1;
            m_state = m_openingCData ? State::CData : State::Comment;
            break;
        }
    }
    if (p == end) {
        m_state = State::Opening;
        goto end;
    }
    w = p + 1;
    if (w == end)
        goto end;
    goto readWindow;

startTag:
    for (;;) {
        if (!next()) {
            m_state = State::StartTag;
            goto nextWindow;
        }
        switch (w[i]) {
        case '=':
            if (--room < 0) {
                m_state = State::StartTag;
                m_attributes = kMaxAttributesPerTag - room;
                if (lessThan)
                    m_tagStart = m_offset + (lessThan - data);
                return false;
            }
            // Mostly the value's quote follows at once: taken here, it costs
            // no turn of the loop. Its bit, the next one, says that it is
            // in this window.
            if (stops & Stops(2) << i) {
                const char c = w[i + 1];
                if (c == '"') {
                    stops &= stops - 1;
                    goto inDoubleQuotes;
                }
                if (c == '\'') {
                    stops &= stops - 1;
                    goto inSingleQuotes;
                }
            }
            break;
        case '>':
            goto text;
        case '"':
            goto inDoubleQuotes;
        case '\'':
            goto inSingleQuotes;
        default:
            break;
        }
    }

inDoubleQuotes:
    do {
        if (!next()) {
            m_state = State::InDoubleQuotes;
            goto nextWindow;
        }
    } while (w[i] != '"');
    goto startTag;

inSingleQuotes:
    do {
        if (!next()) {
            m_state = State::InSingleQuotes;
            goto nextWindow;
        }
    } while (w[i] != '\'');
    goto startTag;

endTag:
    do {
        if (!next()) {
            m_state = State::EndTag;
            goto nextWindow;
        }
    } while (w[i] != '>');
    goto text;

    // These end at "-->", "]]>" or "?>": a ">" with what stands before it
    // since the opening.
comment:
    do {
        if (!next()) {
            m_state = State::Comment;
            goto nextWindow;
        }
    } while (w[i] != '>' || !closes('-', 2));
    goto text;

cdata:
    do {
        if (!next()) {
            m_state = State::CData;
            goto nextWindow;
        }
    } while (w[i] != '>' || !closes(']', 2));
    goto text;

instruction:
    do {
        if (!next()) {
            m_state = State::Instruction;
            goto nextWindow;
        }
    } while (w[i] != '>' || !closes('?', 1));
    goto text;

end:
    if (m_state == State::Text && *last == '<') {
        lessThan = last;
        m_state = State::AfterLessThan;
    }
    m_attributes = kMaxAttributesPerTag - room;
    if (lessThan)
        m_tagStart = m_offset + (lessThan - data);
    if (size >= 2) {
        m_last[0] = end[-2];
        m_last[1] = end[-1];
    } else if (size == 1) {
        m_last[0] = m_last[1];
        m_last[1] = data[0];
    }
    m_offset += size;
    return true;
}

} // namespace xa
