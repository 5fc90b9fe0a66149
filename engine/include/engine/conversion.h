#pragma once

// The conversion of tag lines into the indented listing: in place over a Listing
// for the window, or line by line over a stream for the batch tool.

#include "engine/lineconverter.h"
#include "engine/linesink.h"
#include "engine/listing.h"
#include "engine/progress.h"

namespace xa {

// Rewrites the tag lines of listing in place into the indented German
// listing, reporting progress at each event end, and appends " " and
// "*** Ende ***". An empty listing stays untouched.
void ConvertListing(Listing &listing, const BraceState &braces, ProgressOperations &progress);

// The same conversion over a stream of tag lines: passes the listing's lines
// on to target as soon as they are certain.
class StreamConversion : public LineSink
{
public:
    StreamConversion(LineSink &target, BraceState braces) : m_target(target), m_converter(std::move(braces)) {}

    void line(LineView tagLine) override;
    void utf8Line(std::string_view tagLine) override;
    // Passes on the last line and the two end lines; nothing when no tag line came.
    void finish();

private:
    void take(LineConverter::Outcome outcome);
    void passConverted();

    LineSink &m_target;
    LineConverter m_converter;
    // The last converted line waits when it is blank: a closing group line
    // may still drop it.
    LineBuffer m_held;
    bool m_holding = false;
    bool m_anyTagLine = false;
};

} // namespace xa
