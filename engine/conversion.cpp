#include "conversion.h"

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

LineKind lineKind(QStringView line)
{
    if (!line.startsWith(u'<'))
        return LineKind::Other;
    for (const TagText &tag : kTagTexts) {
        if (line.startsWith(tag.begin))
            return tag.kind;
    }
    return LineKind::Other;
}

constexpr QStringView kEnabled = u"enabled=\"1\"";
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

// A value's bounds are found while its double quotes still stand escaped;
// only then are the entity references resolved, the ampersand last, so that a
// name shows as it was written.
QString resolveEntities(QStringView value)
{
    QString text = value.toString();
    if (!text.contains(u'&'))
        return text;
    text.replace(QStringLiteral("&quot;"), QStringLiteral("\""));
    text.replace(QStringLiteral("&apos;"), QStringLiteral("'"));
    text.replace(QStringLiteral("&amp;"), QStringLiteral("&"));
    return text;
}

QString firstValue(QStringView rest)
{
    return resolveEntities(upToQuote(rest));
}

// The value of the attribute after the first: behind the first "=" of the
// rest and the quote that follows it.
QString followingValue(QStringView rest)
{
    const qsizetype equals = rest.indexOf(u'=');  // -1 when there is none
    const qsizetype skip = equals + 2;
    return resolveEntities(upToQuote(skip >= rest.size() ? QStringView() : rest.sliced(skip)));
}

QString nameColumn(const QString &value)
{
    QString column = value;
    column.append(QString(kNamePad, u' '));
    column.truncate(kNameColumn);
    return column;
}

void unescapeAngleBrackets(QString &line)
{
    if (!line.contains(u'&'))
        return;
    line.replace(QStringLiteral("&lt;"), QStringLiteral("<"));
    line.replace(QStringLiteral("&gt;"), QStringLiteral(">"));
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
    QString stored;
    QString work;

    // The count is asked afresh on every pass: a click handled during a
    // progress report may have changed the listing.
    while (index < listing.count()) {
        listing.read(index, stored);
        work = stored;
        unescapeAngleBrackets(work);
        const QStringView rest = restOfTag(work);

        switch (lineKind(work)) {
        case LineKind::Project:
            pending = QStringLiteral("Projekt:   ") + firstValue(rest);
            listing.replace(index++, indentation + pending);
            break;

        case LineKind::Group: {
            const bool bracesOn = braces && braces();
            QString text = QStringLiteral("Gruppe:    ") + firstValue(rest);
            if (bracesOn)
                text += QStringLiteral(" {");
            text = rest.contains(kEnabled) ? indentation + text : indentation + text + kDisabled;
            // Decided on the stored line, where a "/>" inside a name stands escaped.
            if (!restOfTag(stored).contains(u"/>"))
                indentation += kIndentStep;
            else if (bracesOn)
                text += QStringLiteral(" }");
            pending = text;
            listing.replace(index++, text);
            break;
        }

        case LineKind::GroupEnd: {
            shrink(indentation);
            const bool bracesOn = braces && braces();
            listing.replace(index, bracesOn ? indentation + u'}' : indentation);
            pending = indentation + kIndentStep;
            // The blank line of the group's last event is not wanted before the closing line.
            if (index > 0 && listing.at(index - 1) == pending)
                listing.remove(index - 1);
            else
                ++index;
            break;
        }

        case LineKind::Event: {
            pending = QStringLiteral("Ereignis:  ") + firstValue(rest);
            QString text = indentation + pending;
            if (!rest.contains(kEnabled))
                text += kDisabled;
            listing.replace(index++, text);
            indentation += kIndentStep;
            break;
        }

        case LineKind::EventEnd:
            shrink(indentation);
            listing.replace(index++, indentation);
            progress.ShowProgress(wholePercent(index, listing.count()),
                                  ProgressOrder::RememberBeforeEvents);
            break;

        case LineKind::Trigger:
            pending = QStringLiteral("Auslöser:  ") + nameColumn(firstValue(rest));
            listing.remove(index);
            break;

        case LineKind::Conditions:
            conditionLabel = QStringLiteral("Bedingung: ");
            nextConditionLabel = firstValue(rest) == u"AND" ? QStringLiteral("   und:    ")
                                                            : QStringLiteral("   oder:   ");
            listing.remove(index);
            break;

        case LineKind::Condition:
            pending = conditionLabel + nameColumn(firstValue(rest));
            conditionLabel = nextConditionLabel;
            listing.remove(index);
            break;

        case LineKind::Action:
            pending = QStringLiteral("Aktion:    ") + nameColumn(firstValue(rest));
            listing.remove(index);
            break;

        case LineKind::TriggerEnd:
        case LineKind::ConditionEnd:
        case LineKind::ActionEnd:
            listing.replace(index++, indentation + pending);
            break;

        case LineKind::AlternativeActions:
            listing.replace(index++, indentation + QStringLiteral("  Sonst:   (Bedingung nicht erfüllt)"));
            break;

        case LineKind::Variables:
            listing.replace(index++, QStringLiteral(" "));
            break;

        case LineKind::Variable:
            pending = QStringLiteral("Variable:  ") + nameColumn(firstValue(rest)) + u'\''
                + followingValue(rest) + u'\'';
            listing.replace(index++, indentation + pending);
            break;

        case LineKind::Property:
            pending += firstValue(rest) + u'=' + u'\'' + followingValue(rest) + u'\'' + kIndentStep;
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
