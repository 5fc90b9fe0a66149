#pragma once

// The rules that turn tag lines into the lines of the German listing, one
// tag line at a time. The listing's in-place conversion and the batch tool's
// stream both drive this one converter.

#include "engine/linetext.h"

#include <functional>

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
    // The replacement of the last converted line.
    LineView line() const { return m_line.view(); }
    // After GroupEnded: true when previous, the line in front of the closing
    // group line, is the blank line of the group's last event.
    bool dropsBeforeGroupEnd(LineView previous) const;

private:
    template<typename Char>
    Outcome convertLine(std::basic_string_view<Char> written);

    template<typename Char>
    Outcome project(std::basic_string_view<Char> rest);
    template<typename Char>
    Outcome group(std::basic_string_view<Char> rest, std::basic_string_view<Char> written);
    Outcome groupEnd();
    template<typename Char>
    Outcome event(std::basic_string_view<Char> rest);
    Outcome eventEnd();
    template<typename Char>
    Outcome namedStep(std::string_view label, std::basic_string_view<Char> rest);
    template<typename Char>
    Outcome conditions(std::basic_string_view<Char> rest);
    template<typename Char>
    Outcome condition(std::basic_string_view<Char> rest);
    Outcome stepEnd();
    Outcome alternativeActions();
    Outcome variables();
    template<typename Char>
    Outcome variable(std::basic_string_view<Char> rest);
    template<typename Char>
    Outcome property(std::basic_string_view<Char> rest);

    // The pending text: a label and a value, or a label and a name column.
    template<typename Char>
    void startPending(std::string_view label, std::basic_string_view<Char> rawValue);
    template<typename Char>
    void startPendingNameColumn(std::string_view label, std::basic_string_view<Char> rawValue);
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
    // The tag line with "&lt;" and "&gt;" resolved, in its own width.
    std::string m_unescapedNarrow;
    std::u16string m_unescapedWide;
    std::string &unescapedScratch(char) { return m_unescapedNarrow; }
    std::u16string &unescapedScratch(char16_t) { return m_unescapedWide; }
};

} // namespace xa
