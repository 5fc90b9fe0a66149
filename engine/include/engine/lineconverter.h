#pragma once

// The rules that turn tag lines into the lines of the German listing, one
// tag line at a time. The listing's in-place conversion and the batch tool's
// stream both drive this one converter.

#include "engine/linetext.h"

#include <functional>
#include <string>

namespace xa {

// Answers whether structure braces are on; asked afresh at every group and
// closing group line, so a toggle during a run affects the groups after it.
using BraceState = std::function<bool()>;

class LineConverter
{
public:
    // What becomes of a tag line.
    enum class Outcome {
        Removed, // it disappears
        Replaced, // it becomes line()
        EventEnded, // it becomes line() and ends an event: a progress step
        GroupEnded, // it becomes line(); the line before it disappears when
        // dropsBeforeGroupEnd() says so
    };

    explicit LineConverter(BraceState braces) : m_braces(std::move(braces)) {}

    // line must stay valid during the call only.
    Outcome convert(LineView line);
    // The same for a tag line in UTF-8, which is read where it stands: only
    // the text the listing shows is decoded.
    Outcome convert(Utf8View line);
    // The replacement of the last converted line.
    LineView line() const { return m_line.view(); }
    // After GroupEnded: true when previous, the line in front of the closing
    // group line, is the blank line of the group's last event.
    bool dropsBeforeGroupEnd(LineView previous) const;

private:
    // Text is the line's view type: Latin-1 (std::string_view), UTF-16 or
    // UTF-8 (Utf8View).
    template<typename Text>
    Outcome convertLine(Text written);

    template<typename Text>
    Outcome project(Text rest);
    template<typename Text>
    Outcome group(Text rest, Text written);
    Outcome groupEnd();
    template<typename Text>
    Outcome event(Text rest);
    Outcome eventEnd();
    template<typename Text>
    Outcome namedStep(std::string_view label, Text rest);
    template<typename Text>
    Outcome conditions(Text rest);
    template<typename Text>
    Outcome condition(Text rest);
    Outcome stepEnd();
    Outcome alternativeActions();
    Outcome variables();
    template<typename Text>
    Outcome variable(Text rest);
    template<typename Text>
    Outcome property(Text rest);

    // The pending text: a label and a value, or a label and a name column.
    template<typename Text>
    void startPending(std::string_view label, Text rawValue);
    template<typename Text>
    void startPendingNameColumn(std::string_view label, Text rawValue);
    template<typename Text>
    void appendFollowingValue(LineBuffer &out, Text rest);
    // The line: the indentation and the pending text.
    void lineFromPending();

    bool bracesOn() const { return m_braces && m_braces(); }
    void startLineWithIndentation();
    void indent() { ++m_depth; }
    void outdent();

    BraceState m_braces;
    qsizetype m_depth = 0; // of the indentation, two blanks a step
    LineBuffer m_pending; // the text the next closing line shows
    std::string_view m_conditionLabel;
    std::string_view m_nextConditionLabel;
    LineBuffer m_line;
    LineBuffer m_scratch;
    LineBuffer m_decodedRest; // a UTF-8 line's rest, read in UTF-16
    bool m_lineHasReferences = false; // the line being converted holds "&"
    // The tag line with "&lt;" and "&gt;" resolved, in its own encoding.
    std::string m_unescapedLatin1;
    std::u16string m_unescapedUtf16;
    Utf8String m_unescapedUtf8;
    std::string &unescapedScratch(std::string_view) { return m_unescapedLatin1; }
    std::u16string &unescapedScratch(std::u16string_view) { return m_unescapedUtf16; }
    Utf8String &unescapedScratch(Utf8View) { return m_unescapedUtf8; }
};

} // namespace xa
