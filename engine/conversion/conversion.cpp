// The pass over the listing that converts it in place, and the same pass over
// a stream of tag lines.

#include "engine/conversion.h"

namespace xa {

void ConvertListing(Listing &listing, const BraceState &braces, ProgressOperations &progress)
{
    progress.ResetProgress();
    if (listing.count() == 0)
        return;

    LineConverter converter(braces);
    qsizetype index = 0;
    // The count is asked afresh on every pass: a click handled during a
    // progress report may have changed the listing.
    while (index < listing.count()) {
        switch (converter.convert(listing.view(index))) {
        case LineConverter::Outcome::Removed:
            listing.remove(index);
            break;
        case LineConverter::Outcome::Replaced:
            listing.replace(index++, converter.line());
            break;
        case LineConverter::Outcome::EventEnded:
            listing.replace(index++, converter.line());
            progress.ShowProgress(wholePercent(index, listing.count()), ProgressOrder::RememberBeforeEvents);
            break;
        case LineConverter::Outcome::GroupEnded:
            listing.replace(index, converter.line());
            if (index > 0 && converter.dropsBeforeGroupEnd(listing.view(index - 1)))
                listing.remove(index - 1);
            else
                ++index;
            break;
        }
    }

    progress.FinishProgress();
    listing.append(u" ");
    listing.append(u"*** Ende ***");
}

// Only a line of blanks can be dropped by a closing group line after it;
// any other line is certain at once and goes on without a copy.
void StreamConversion::passConverted()
{
    const LineView converted = m_converter.line();
    if (m_holding)
        m_target.line(m_held.view());
    m_holding = converted.isBlanks(converted.size());
    if (m_holding) {
        m_held.clear();
        m_held.append(converted);
    } else {
        m_target.line(converted);
    }
}

void StreamConversion::line(LineView tagLine)
{
    take(m_converter.convert(tagLine));
}

void StreamConversion::utf8Line(std::string_view tagLine)
{
    take(m_converter.convert(Utf8View(tagLine.data(), tagLine.size())));
}

void StreamConversion::take(LineConverter::Outcome outcome)
{
    m_anyTagLine = true;
    switch (outcome) {
    case LineConverter::Outcome::Removed:
        break;
    case LineConverter::Outcome::Replaced:
    case LineConverter::Outcome::EventEnded:
        passConverted();
        break;
    case LineConverter::Outcome::GroupEnded:
        if (m_holding && m_converter.dropsBeforeGroupEnd(m_held.view()))
            m_holding = false;
        passConverted();
        break;
    }
}

void StreamConversion::finish()
{
    if (!m_anyTagLine)
        return;
    if (m_holding)
        m_target.line(m_held.view());
    m_holding = false;
    m_target.line(LineView::fromLatin1(" "));
    m_target.line(LineView::fromLatin1("*** Ende ***"));
}

} // namespace xa
