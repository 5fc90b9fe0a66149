#include "conversion.h"

#include <algorithm>
#include <array>

namespace xa {

namespace {

enum class LineKind {
    Project, ProjectEnd, Group, GroupEnd, Event, EventEnd,
    Trigger, TriggerEnd, Conditions, ConditionsEnd, Condition, ConditionEnd,
    Actions, ActionsEnd, AlternativeActions, AlternativeActionsEnd, Action, ActionEnd,
    Variables, VariablesEnd, Variable, Property, Other,
};

struct TagText
{
    QStringView begin;
    LineKind kind;
};

// Tested in this order; the first text the line begins with decides.
constexpr std::array<TagText, 22> kTagTexts{{
    {u"<events project_name=", LineKind::Project},
    {u"</events>", LineKind::ProjectEnd},
    {u"<event_group name=", LineKind::Group},
    {u"</event_group>", LineKind::GroupEnd},
    {u"<event name=", LineKind::Event},
    {u"</event>", LineKind::EventEnd},
    {u"<trigger name=", LineKind::Trigger},
    {u"</trigger>", LineKind::TriggerEnd},
    {u"<conditions operator=", LineKind::Conditions},
    {u"</conditions>", LineKind::ConditionsEnd},
    {u"<condition name=", LineKind::Condition},
    {u"</condition>", LineKind::ConditionEnd},
    {u"<actions>", LineKind::Actions},
    {u"</actions>", LineKind::ActionsEnd},
    {u"<alternative_actions>", LineKind::AlternativeActions},
    {u"</alternative_actions>", LineKind::AlternativeActionsEnd},
    {u"<action name=", LineKind::Action},
    {u"</action>", LineKind::ActionEnd},
    {u"<variables>", LineKind::Variables},
    {u"</variables>", LineKind::VariablesEnd},
    {u"<variable name=", LineKind::Variable},
    {u"<property name=", LineKind::Property},
}};

bool beginsWith(QStringView line, QStringView tag)
{
    return line.size() >= tag.size() && std::equal(tag.begin(), tag.end(), line.begin());
}

LineKind lineKind(QStringView line)
{
    // Every tag text starts with "<"; the inline comparison stops at the first
    // differing character, which for most pairs is the second or third.
    if (line.isEmpty() || line[0] != u'<')
        return LineKind::Other;
    for (const TagText &tag : kTagTexts) {
        if (beginsWith(line, tag.begin))
            return tag.kind;
    }
    return LineKind::Other;
}

const QString kEnabled = QStringLiteral("enabled=\"1\"");
const QString kIndentStep = QStringLiteral("  ");
const QString kDisabled = QStringLiteral("  (deaktiviert)");
constexpr qsizetype kNameColumn = 55;
constexpr qsizetype kNamePad = 50;

// Everything behind the first double quote; the whole line when it has none.
QStringView restOfTag(QStringView line)
{
    const qsizetype quote = line.indexOf(u'"');
    return quote < 0 ? line : line.sliced(quote + 1);
}

// The text before the first double quote; empty when there is none.
QStringView upToQuote(QStringView text)
{
    const qsizetype quote = text.indexOf(u'"');
    return quote < 0 ? QStringView() : text.first(quote);
}

// Replaces each entity reference of table in one pass from front to back.
// QString::replace moves the rest of the text once per batch of matches,
// which is quadratic on a long line full of them; the result here is the
// same as replacing the references one after another in table order, since
// no replacement can form a reference that a later one would find.
struct EntityReference
{
    QStringView reference;
    char16_t character;
};

template<std::size_t N>
void resolveInPlace(QString &text, qsizetype from, const EntityReference (&table)[N])
{
    QChar *data = text.data();
    const qsizetype size = text.size();
    qsizetype out = from;
    for (qsizetype in = from; in < size;) {
        bool replaced = false;
        if (data[in] == u'&') {
            const QStringView rest(data + in, size - in);
            for (const EntityReference &entity : table) {
                if (rest.startsWith(entity.reference)) {
                    data[out++] = QChar(entity.character);
                    in += entity.reference.size();
                    replaced = true;
                    break;
                }
            }
        }
        if (!replaced)
            data[out++] = data[in++];
    }
    text.truncate(out);
}

// A value's bounds are found while its double quotes still stand escaped;
// only then are the entity references resolved, the ampersand last, so that a
// name shows as it was written. Returns raw itself when it holds none.
QStringView resolveEntities(QStringView raw, QString &scratch)
{
    const qsizetype first = raw.indexOf(u'&');
    if (first < 0)
        return raw;
    static constexpr EntityReference kValueEntities[] = {
        {u"&quot;", u'"'}, {u"&apos;", u'\''}, {u"&amp;", u'&'}};
    scratch = raw.toString();
    resolveInPlace(scratch, first, kValueEntities);
    return scratch;
}

QStringView firstValue(QStringView rest, QString &scratch)
{
    return resolveEntities(upToQuote(rest), scratch);
}

// The value of the attribute after the first: behind the first "=" of the
// rest and the quote that follows it.
QStringView followingValue(QStringView rest, QString &scratch)
{
    const qsizetype equals = rest.indexOf(u'=');  // -1 when there is none
    const qsizetype skip = equals + 2;
    return resolveEntities(upToQuote(skip >= rest.size() ? QStringView() : rest.sliced(skip)), scratch);
}

// Appends value padded with 50 spaces and cut to 55 characters.
void appendNameColumn(QString &text, QStringView value)
{
    const qsizetype start = text.size();
    text.append(value.first(qMin(value.size(), kNameColumn)));
    text.resize(start + qMin(value.size() + kNamePad, kNameColumn), u' ');
}

void unescapeAngleBrackets(QString &line)
{
    static constexpr EntityReference kAngleBrackets[] = {{u"&lt;", u'<'}, {u"&gt;", u'>'}};
    if (const qsizetype first = line.indexOf(u'&'); first >= 0)
        resolveInPlace(line, first, kAngleBrackets);
}

// Sets target to value in target's own storage, which the loop keeps reusing.
void assign(QString &target, QStringView value)
{
    target.resize(0);
    target.append(value);
}

void shrink(QString &indentation)
{
    indentation.remove(0, kIndentStep.size());
}

} // namespace

void ConvertListing(Listing &listing, const BraceState &braces, ProgressOperations &progress)
{
    progress.ResetProgress();
    if (listing.count() == 0)
        return;

    qsizetype index = 0;
    QString indentation;
    QString pending;
    QString conditionLabel;
    QString nextConditionLabel;
    // Buffers reused from line to line: a run allocates almost nothing per line.
    QString work;
    QString stored;
    QString text;
    QString scratch;
    QString scratch2;

    // The count is asked afresh on every pass: a click handled during a
    // progress report may have changed the listing.
    while (index < listing.count()) {
        listing.read(index, work);
        const bool escaped = work.contains(u'&');
        if (escaped) {
            assign(stored, work);
            unescapeAngleBrackets(work);
        }
        const QStringView rest = restOfTag(work);

        switch (lineKind(work)) {
        case LineKind::Project:
            assign(pending, QStringLiteral("Projekt:   "));
            pending.append(firstValue(rest, scratch));
            assign(text, indentation);
            text.append(pending);
            listing.replace(index++, text);
            break;

        case LineKind::Group: {
            const bool bracesOn = braces && braces();
            assign(text, indentation);
            text.append(QStringLiteral("Gruppe:    "));
            text.append(firstValue(rest, scratch));
            if (bracesOn)
                text.append(QStringLiteral(" {"));
            if (!rest.contains(kEnabled))
                text.append(kDisabled);
            // Decided on the stored line, where a "/>" inside a name stands escaped.
            if (!restOfTag(escaped ? stored : work).contains(u"/>"))
                indentation += kIndentStep;
            else if (bracesOn)
                text.append(QStringLiteral(" }"));
            assign(pending, text);
            listing.replace(index++, text);
            break;
        }

        case LineKind::GroupEnd: {
            shrink(indentation);
            const bool bracesOn = braces && braces();
            assign(text, indentation);
            if (bracesOn)
                text.append(u'}');
            listing.replace(index, text);
            assign(pending, indentation);
            pending.append(kIndentStep);
            // The blank line of the group's last event is not wanted before the closing line.
            if (index > 0 && listing.at(index - 1) == pending)
                listing.remove(index - 1);
            else
                ++index;
            break;
        }

        case LineKind::Event:
            assign(pending, QStringLiteral("Ereignis:  "));
            pending.append(firstValue(rest, scratch));
            assign(text, indentation);
            text.append(pending);
            if (!rest.contains(kEnabled))
                text.append(kDisabled);
            listing.replace(index++, text);
            indentation += kIndentStep;
            break;

        case LineKind::EventEnd:
            shrink(indentation);
            listing.replace(index++, indentation);
            progress.ShowProgress(wholePercent(index, listing.count()),
                                  ProgressOrder::RememberBeforeEvents);
            break;

        case LineKind::Trigger:
            assign(pending, QStringLiteral("Auslöser:  "));
            appendNameColumn(pending, firstValue(rest, scratch));
            listing.remove(index);
            break;

        case LineKind::Conditions:
            assign(conditionLabel, QStringLiteral("Bedingung: "));
            nextConditionLabel = firstValue(rest, scratch) == u"AND" ? QStringLiteral("   und:    ")
                                                                     : QStringLiteral("   oder:   ");
            listing.remove(index);
            break;

        case LineKind::Condition:
            assign(pending, conditionLabel);
            appendNameColumn(pending, firstValue(rest, scratch));
            assign(conditionLabel, nextConditionLabel);
            listing.remove(index);
            break;

        case LineKind::Action:
            assign(pending, QStringLiteral("Aktion:    "));
            appendNameColumn(pending, firstValue(rest, scratch));
            listing.remove(index);
            break;

        case LineKind::TriggerEnd:
        case LineKind::ConditionEnd:
        case LineKind::ActionEnd:
            assign(text, indentation);
            text.append(pending);
            listing.replace(index++, text);
            break;

        case LineKind::AlternativeActions:
            assign(text, indentation);
            text.append(QStringLiteral("  Sonst:   (Bedingung nicht erfüllt)"));
            listing.replace(index++, text);
            break;

        case LineKind::Variables:
            listing.replace(index++, u" ");
            break;

        case LineKind::Variable:
            assign(pending, QStringLiteral("Variable:  "));
            appendNameColumn(pending, firstValue(rest, scratch));
            pending.append(u'\'');
            pending.append(followingValue(rest, scratch2));
            pending.append(u'\'');
            assign(text, indentation);
            text.append(pending);
            listing.replace(index++, text);
            break;

        case LineKind::Property:
            pending.append(firstValue(rest, scratch));
            pending.append(u"='");
            pending.append(followingValue(rest, scratch2));
            pending.append(u'\'');
            pending.append(kIndentStep);
            listing.remove(index);
            break;

        case LineKind::ProjectEnd:
        case LineKind::ConditionsEnd:
        case LineKind::Actions:
        case LineKind::ActionsEnd:
        case LineKind::AlternativeActionsEnd:
        case LineKind::VariablesEnd:
        case LineKind::Other:
            listing.remove(index);
            break;
        }
    }

    progress.FinishProgress();
    listing.append(u" ");
    listing.append(u"*** Ende ***");
}

} // namespace xa
