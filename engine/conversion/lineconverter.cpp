// The rules of the listing, one small function a kind of tag line.

#include "engine/lineconverter.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <type_traits>

namespace xa {

namespace {

enum class LineKind {
    Project,
    ProjectEnd,
    Group,
    GroupEnd,
    Event,
    EventEnd,
    Trigger,
    TriggerEnd,
    Conditions,
    ConditionsEnd,
    Condition,
    ConditionEnd,
    Actions,
    ActionsEnd,
    AlternativeActions,
    AlternativeActionsEnd,
    Action,
    ActionEnd,
    Variables,
    VariablesEnd,
    Variable,
    Property,
    Other,
};

struct TagText
{
    std::string_view begin;
    LineKind kind;
};

// No tag text begins another, so the order within a group does not matter.
constexpr TagText kOpeningTags[] = {
    {"<events project_name=", LineKind::Project},
    {"<event_group name=", LineKind::Group},
    {"<event name=", LineKind::Event},
    {"<trigger name=", LineKind::Trigger},
    {"<conditions operator=", LineKind::Conditions},
    {"<condition name=", LineKind::Condition},
    {"<actions>", LineKind::Actions},
    {"<alternative_actions>", LineKind::AlternativeActions},
    {"<action name=", LineKind::Action},
    {"<variables>", LineKind::Variables},
    {"<variable name=", LineKind::Variable},
    {"<property name=", LineKind::Property},
};

constexpr TagText kClosingTags[] = {
    {"</events>", LineKind::ProjectEnd},        {"</event_group>", LineKind::GroupEnd},
    {"</event>", LineKind::EventEnd},           {"</trigger>", LineKind::TriggerEnd},
    {"</conditions>", LineKind::ConditionsEnd}, {"</condition>", LineKind::ConditionEnd},
    {"</actions>", LineKind::ActionsEnd},       {"</alternative_actions>", LineKind::AlternativeActionsEnd},
    {"</action>", LineKind::ActionEnd},         {"</variables>", LineKind::VariablesEnd},
};

// The texts compared are ASCII; a character of the line equals one of them
// only when it is that very character.
bool sameText(const char *line, std::string_view ascii)
{
    return std::memcmp(line, ascii.data(), ascii.size()) == 0;
}

bool sameText(const char16_t *line, std::string_view ascii)
{
    return std::equal(ascii.begin(), ascii.end(), line,
                      [](char a, char16_t c) { return char16_t(static_cast<unsigned char>(a)) == c; });
}

template<typename Text>
bool beginsWith(Text line, std::string_view ascii)
{
    return line.size() >= ascii.size() && sameText(line.data(), ascii);
}

template<typename Text>
bool contains(Text text, std::string_view ascii)
{
    if constexpr (sizeof(typename Text::value_type) == 1) {
        return std::string_view(text.data(), text.size()).find(ascii) != std::string_view::npos;
    } else {
        if (text.size() < ascii.size())
            return false;
        const char16_t first = char16_t(static_cast<unsigned char>(ascii.front()));
        for (std::size_t at = text.find(first); at != text.npos && at + ascii.size() <= text.size();
             at = text.find(first, at + 1)) {
            if (sameText(text.data() + at, ascii))
                return true;
        }
        return false;
    }
}

// Decided on the first characters: the second picks the few tag texts that
// could match, of which one full comparison settles it.
template<typename Text>
LineKind lineKind(Text line)
{
    using Char = typename Text::value_type;
    if (line.size() < 3 || line[0] != Char('<'))
        return LineKind::Other;
    const bool closing = line[1] == Char('/');
    const Char key = closing ? line[2] : line[1];
    auto match = [&](const auto &table) {
        for (const TagText &tag : table) {
            if (Char(tag.begin[closing ? 2 : 1]) == key && beginsWith(line, tag.begin))
                return tag.kind;
        }
        return LineKind::Other;
    };
    return closing ? match(kClosingTags) : match(kOpeningTags);
}

constexpr std::string_view kEnabled = "enabled=\"1\"";
constexpr std::string_view kDisabled = "  (deaktiviert)";
constexpr qsizetype kIndentStep = 2;
constexpr qsizetype kNameColumn = 55;
constexpr qsizetype kNamePad = 50;

// Everything behind the first double quote; the whole line when it has none.
template<typename Text>
Text restOfTag(Text line)
{
    const std::size_t quote = line.find(typename Text::value_type('"'));
    if (quote != line.npos)
        line.remove_prefix(quote + 1);
    return line;
}

// The text before the first double quote; empty when there is none.
template<typename Text>
Text upToQuote(Text text)
{
    const std::size_t quote = text.find(typename Text::value_type('"'));
    return quote == text.npos ? Text() : text.substr(0, quote);
}

// The value of the attribute after the first stands behind the first "="
// of the rest and the one character that follows it, the value's quote as
// the writer writes it; without "=", behind the first character. Returns
// where that skipped character stands.
template<typename Text>
std::size_t skippedBeforeFollowingValue(Text rest)
{
    const std::size_t equals = rest.find(typename Text::value_type('='));
    return equals == rest.npos ? 0 : equals + 1;
}

template<typename Text>
Text followingValue(Text rest, std::size_t skipped)
{
    if (skipped + 1 >= rest.size())
        return Text();
    rest.remove_prefix(skipped + 1);
    return upToQuote(rest);
}

template<typename Text>
Text followingValue(Text rest)
{
    return followingValue(rest, skippedBeforeFollowingValue(rest));
}

struct EntityReference
{
    std::string_view reference;
    char character;
};

// Copies text with each entity reference of table replaced, in one pass from
// front to back: the same as replacing the references one after another in
// table order, since no replacement can form a reference a later one finds.
template<typename Text, std::size_t N, typename Out>
void resolve(Text text, const EntityReference (&table)[N], Out &out)
{
    using Char = typename Text::value_type;
    std::size_t runStart = 0;
    for (std::size_t at = text.find(Char('&')); at != text.npos; at = text.find(Char('&'), at)) {
        const EntityReference *found = nullptr;
        for (const EntityReference &entity : table) {
            if (beginsWith(text.substr(at), entity.reference)) {
                found = &entity;
                break;
            }
        }
        if (!found) {
            ++at;
            continue;
        }
        out.append(text.substr(runStart, at - runStart));
        const Char character[] = {Char(found->character)};
        out.append(Text(character, 1));
        at += found->reference.size();
        runStart = at;
    }
    out.append(text.substr(runStart));
}

constexpr EntityReference kValueEntities[] = {{"&quot;", '"'}, {"&apos;", '\''}, {"&amp;", '&'}};
constexpr EntityReference kAngleBrackets[] = {{"&lt;", '<'}, {"&gt;", '>'}};

// A value's bounds are found while its double quotes still stand escaped;
// only then are its entity references resolved, the ampersand last, so that
// a name shows as it was written. The values of a line without "&" have
// none to resolve.
template<typename Text>
void appendValue(LineBuffer &out, Text raw, bool lineHasReferences)
{
    if (lineHasReferences)
        resolve(raw, kValueEntities, out);
    else
        out.append(raw);
}

// Appends value padded with 50 blanks and cut to 55 characters.
template<typename Text>
void appendNameColumn(LineBuffer &out, Text raw, bool lineHasReferences)
{
    const qsizetype start = out.size();
    appendValue(out, raw, lineHasReferences);
    const qsizetype length = out.size() - start;
    if (length > kNameColumn)
        out.truncate(start + kNameColumn);
    else
        out.appendBlanks(std::min(length + kNamePad, kNameColumn) - length);
}

} // namespace

LineConverter::Outcome LineConverter::convert(LineView line)
{
    if (line.isWide())
        return convertLine(line.utf16());
    return convertLine(line.latin1());
}

LineConverter::Outcome LineConverter::convert(Utf8View line)
{
    return convertLine(line);
}

bool LineConverter::dropsBeforeGroupEnd(LineView previous) const
{
    return previous.isBlanks((m_depth + 1) * kIndentStep);
}

void LineConverter::startLineWithIndentation()
{
    m_line.clear();
    m_line.appendBlanks(m_depth * kIndentStep);
}

void LineConverter::outdent()
{
    if (m_depth > 0)
        --m_depth;
}

template<typename Text>
LineConverter::Outcome LineConverter::convertLine(Text written)
{
    // "&lt;" and "&gt;" are resolved in the whole line before it is read;
    // the line as written still decides where a group's "/>" stands.
    Text line = written;
    m_lineHasReferences = written.find(typename Text::value_type('&')) != written.npos;
    if (m_lineHasReferences) {
        auto &unescaped = unescapedScratch(written);
        unescaped.clear();
        resolve(written, kAngleBrackets, unescaped);
        line = unescaped;
    }
    // Only the lines with a value look for it.
    const auto rest = [line] { return restOfTag(line); };

    switch (lineKind(line)) {
    case LineKind::Project:
        return project(rest());
    case LineKind::Group:
        return group(rest(), written);
    case LineKind::GroupEnd:
        return groupEnd();
    case LineKind::Event:
        return event(rest());
    case LineKind::EventEnd:
        return eventEnd();
    case LineKind::Trigger:
        return namedStep("Ausl\xF6ser:  ", rest());
    case LineKind::Conditions:
        return conditions(rest());
    case LineKind::Condition:
        return condition(rest());
    case LineKind::Action:
        return namedStep("Aktion:    ", rest());
    case LineKind::TriggerEnd:
    case LineKind::ConditionEnd:
    case LineKind::ActionEnd:
        return stepEnd();
    case LineKind::AlternativeActions:
        return alternativeActions();
    case LineKind::Variables:
        return variables();
    case LineKind::Variable:
        return variable(rest());
    case LineKind::Property:
        return property(rest());
    case LineKind::ProjectEnd:
    case LineKind::ConditionsEnd:
    case LineKind::Actions:
    case LineKind::ActionsEnd:
    case LineKind::AlternativeActionsEnd:
    case LineKind::VariablesEnd:
    case LineKind::Other:
        break;
    }
    return Outcome::Removed;
}

template<typename Text>
void LineConverter::startPending(std::string_view label, Text rawValue)
{
    m_pending.clear();
    m_pending.append(label);
    appendValue(m_pending, rawValue, m_lineHasReferences);
}

template<typename Text>
void LineConverter::startPendingNameColumn(std::string_view label, Text rawValue)
{
    m_pending.clear();
    m_pending.append(label);
    appendNameColumn(m_pending, rawValue, m_lineHasReferences);
}

void LineConverter::lineFromPending()
{
    startLineWithIndentation();
    m_line.append(m_pending);
}

template<typename Text>
LineConverter::Outcome LineConverter::project(Text rest)
{
    startPending("Projekt:   ", upToQuote(rest));
    lineFromPending();
    return Outcome::Replaced;
}

template<typename Text>
LineConverter::Outcome LineConverter::group(Text rest, Text written)
{
    const bool braces = bracesOn();
    startLineWithIndentation();
    m_line.append(std::string_view("Gruppe:    "));
    appendValue(m_line, upToQuote(rest), m_lineHasReferences);
    if (braces)
        m_line.append(std::string_view(" {"));
    if (!contains(rest, kEnabled))
        m_line.append(kDisabled);
    // Decided on the line as written, where a "/>" inside a name stands escaped.
    if (!contains(restOfTag(written), "/>"))
        indent();
    else if (braces)
        m_line.append(std::string_view(" }"));
    m_pending.clear();
    m_pending.append(m_line);
    return Outcome::Replaced;
}

LineConverter::Outcome LineConverter::groupEnd()
{
    outdent();
    const bool braces = bracesOn();
    startLineWithIndentation();
    if (braces)
        m_line.append(std::string_view("}"));
    m_pending.clear();
    m_pending.appendBlanks((m_depth + 1) * kIndentStep);
    return Outcome::GroupEnded;
}

template<typename Text>
LineConverter::Outcome LineConverter::event(Text rest)
{
    startPending("Ereignis:  ", upToQuote(rest));
    lineFromPending();
    if (!contains(rest, kEnabled))
        m_line.append(kDisabled);
    indent();
    return Outcome::Replaced;
}

LineConverter::Outcome LineConverter::eventEnd()
{
    outdent();
    startLineWithIndentation();
    return Outcome::EventEnded;
}

// A trigger or an action: its name waits for its closing line.
template<typename Text>
LineConverter::Outcome LineConverter::namedStep(std::string_view label, Text rest)
{
    startPendingNameColumn(label, upToQuote(rest));
    return Outcome::Removed;
}

template<typename Text>
LineConverter::Outcome LineConverter::conditions(Text rest)
{
    m_conditionLabel = "Bedingung: ";
    m_scratch.clear();
    appendValue(m_scratch, upToQuote(rest), m_lineHasReferences);
    const LineView value = m_scratch.view();
    const bool all = !value.isWide() && value.latin1() == "AND";
    m_nextConditionLabel = all ? "   und:    " : "   oder:   ";
    return Outcome::Removed;
}

template<typename Text>
LineConverter::Outcome LineConverter::condition(Text rest)
{
    startPendingNameColumn(m_conditionLabel, upToQuote(rest));
    m_conditionLabel = m_nextConditionLabel;
    return Outcome::Removed;
}

LineConverter::Outcome LineConverter::stepEnd()
{
    lineFromPending();
    return Outcome::Replaced;
}

LineConverter::Outcome LineConverter::alternativeActions()
{
    startLineWithIndentation();
    m_line.append(std::string_view("  Sonst:   (Bedingung nicht erf\xFCllt)"));
    return Outcome::Replaced;
}

LineConverter::Outcome LineConverter::variables()
{
    m_line.clear();
    m_line.append(std::string_view(" "));
    return Outcome::Replaced;
}

// A character of UTF-8 may be longer than the one code unit the listing's
// UTF-16 skips; where the skipped one is not ASCII, the rest is read in
// UTF-16 as there, so a character beyond U+FFFF is skipped by half.
template<typename Text>
void LineConverter::appendFollowingValue(LineBuffer &out, Text rest)
{
    const std::size_t skipped = skippedBeforeFollowingValue(rest);
    if constexpr (std::is_same_v<Text, Utf8View>) {
        if (skipped < rest.size() && static_cast<unsigned char>(rest[skipped]) >= 0x80) {
            m_decodedRest.clear();
            m_decodedRest.append(rest);
            const LineView decoded = m_decodedRest.view();
            if (decoded.isWide())
                appendValue(out, followingValue(decoded.utf16()), m_lineHasReferences);
            else
                appendValue(out, followingValue(decoded.latin1()), m_lineHasReferences);
            return;
        }
    }
    appendValue(out, followingValue(rest, skipped), m_lineHasReferences);
}

template<typename Text>
LineConverter::Outcome LineConverter::variable(Text rest)
{
    startPendingNameColumn("Variable:  ", upToQuote(rest));
    m_pending.append(std::string_view("'"));
    appendFollowingValue(m_pending, rest);
    m_pending.append(std::string_view("'"));
    lineFromPending();
    return Outcome::Replaced;
}

// A property adds its name and value to the pending text of its action.
template<typename Text>
LineConverter::Outcome LineConverter::property(Text rest)
{
    appendValue(m_pending, upToQuote(rest), m_lineHasReferences);
    m_pending.append(std::string_view("='"));
    appendFollowingValue(m_pending, rest);
    m_pending.append(std::string_view("'  "));
    return Outcome::Removed;
}

} // namespace xa
