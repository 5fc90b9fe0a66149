#pragma once

// ImportTagLines and its stream: reading an event file into tag lines, one tag
// a line, through libxml2.

#include "engine/linesink.h"
#include "engine/listing.h"

#include <QByteArrayView>
#include <QString>

#include <functional>

namespace xa {

// Receives a whole percentage (0..100) before each tag line is appended.
using ImportProgress = std::function<void(int percent)>;

// Runs the parse of an import, the step that reports no progress: parse must
// be called exactly once, and whatever it throws must come out again. The
// parse reads only the file and fills only markup of its own, never the
// listing or the progress, so it may run on another thread; the window runs
// it so (mainwindow/backgroundwork.h). Without a runner it runs here.
using ParseRunner = std::function<void(const std::function<void()> &parse)>;

// The line that follows every self-closing event tag line.
inline constexpr char16_t kEventMarkerLine[] = u"</event> added";

// Reads the event file at path and appends its root element's markup, one tag
// per line, to listing (which the caller has emptied): the markup is cut
// before every "<", the last "<" starts a line reported without progress, and
// a tag line that begins with "<event name=" and contains "/>" gets the
// marker line behind it. progress gets the share of the markup up to each
// line's "<". Throws LoadError, with nothing appended, when the file cannot be
// loaded as XML. Returns false when reading failed after the load; the lines
// appended so far stay.
bool ImportTagLines(const QString &path, Listing &listing, const ImportProgress &progress,
                    const ParseRunner &runParse = {});

// The same for an event file held in memory.
bool importTagLinesFromBytes(QByteArrayView bytes, Listing &listing, const ImportProgress &progress);

// Reads the event file at path and hands the lines ImportTagLines would
// append to sink one by one while the parse goes on, so that the file is
// never held whole; progress gets the whole percentage of the file read.
// Throws LoadError as ImportTagLines does, after handing on some of the
// lines before the fault, which the caller drops; an exception of sink stops
// the parse and comes out of here.
void streamTagLines(const QString &path, LineSink &sink, const ImportProgress &progress);

// Where a stream is parsed: on the caller's thread, or on a thread of its own
// that hands a record of the parser's events over to the caller's, which
// writes, cuts and converts them. streamTagLines takes its own thread where
// there are two cores or more; the lines are the same either way.
enum class ParseThread { Caller, Own };
void streamTagLinesFromBytes(QByteArrayView bytes, LineSink &sink, ParseThread thread = ParseThread::Caller);

} // namespace xa
