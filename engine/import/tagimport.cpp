// ImportTagLines and streamTagLines: the markup of the root element cut into tag
// lines, for the listing or for the stream.

#include "engine/tagimport.h"

#include <QScopeGuard>
#include <QThread>

#include "decode/bytesource.h"
#include "engine/errors.h"
#include "engine/linesink.h"
#include "engine/linetext.h"
#include "engine/progress.h"
#include "import/parserevents.h"
#include "import/piecequeue.h"
#include "import/rootmarkup.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <new>
#include <string>
#include <system_error>
#include <thread>
#include <utility>

namespace xa {

namespace {

// The cutting works on the UTF-8 bytes that the parser produces, so a huge
// import needs no decoding pass: "<" is one byte in UTF-8 and never part of a
// longer sequence.
qsizetype findLessThan(const char *text, qsizetype from, qsizetype size)
{
    const void *found = std::memchr(text + from, '<', std::size_t(size - from));
    return found ? static_cast<const char *>(found) - text : -1;
}

qint64 utf16Units(const char *text, qsizetype size)
{
    qint64 units = 0;
    for (qsizetype k = 0; k < size; ++k)
        units += utf16UnitsOf(static_cast<unsigned char>(text[k]));
    return units;
}

bool closesItself(std::string_view line)
{
    return line.find("/>") != line.npos;
}

// Asked of every line: the first test is a few word compares, inline.
inline bool isSelfClosingEvent(const char *text, qsizetype size)
{
    const std::string_view line(text, std::size_t(size));
    return line.starts_with("<event name=") && closesItself(line);
}

// The open line's text from earlier pieces. It grows with realloc, which
// moves a large block by remapping its pages rather than copying them, so
// that one huge text line costs about its own size, not two or three times
// that as a doubling string's copy does.
class CarryBuffer
{
public:
    CarryBuffer() = default;
    ~CarryBuffer() { std::free(m_data); }
    CarryBuffer(const CarryBuffer &) = delete;
    CarryBuffer &operator=(const CarryBuffer &) = delete;

    bool empty() const { return m_size == 0; }
    const char *data() const { return m_data ? m_data : &kNothing; }
    qsizetype size() const { return m_size; }

    void append(const char *text, qsizetype count)
    {
        if (count <= 0)
            return;
        if (count > m_capacity - m_size)
            grow(m_size + count);
        std::memcpy(m_data + m_size, text, std::size_t(count));
        m_size += count;
    }
    // Keeps a small block for the next line and gives a large one back.
    void clear()
    {
        m_size = 0;
        if (m_capacity > kKeptCapacity) {
            std::free(std::exchange(m_data, nullptr));
            m_capacity = 0;
        }
    }

private:
    static constexpr char kNothing = 0;
    static constexpr qsizetype kKeptCapacity = qsizetype(1) << 20;

    void grow(qsizetype needed)
    {
        const qsizetype capacity = std::max({needed, m_capacity + m_capacity / 2, qsizetype(256)});
        void *data = std::realloc(m_data, std::size_t(capacity));
        if (!data)
            throw std::bad_alloc();
        m_data = static_cast<char *>(data);
        m_capacity = capacity;
    }

    char *m_data = nullptr;
    qsizetype m_size = 0;
    qsizetype m_capacity = 0;
};

// Cuts a markup text that arrives in consecutive pieces into tag lines and
// hands them to target, which has
//   skipped(text, size)    for the text before the first "<",
//   line(text, size)       for every tag line,
//   markerLine()           for the line behind a self-closing event tag line,
//   remainder(text, size)  for the last "<" and what follows it.
template<typename Target>
class TagLineCutter
{
public:
    explicit TagLineCutter(Target &target) : m_target(target) {}

    void feed(const char *piece, qsizetype size);
    void finish();

private:
    void emitLine(const char *line, qsizetype size)
    {
        m_target.line(line, size);
        if (isSelfClosingEvent(line, size))
            m_target.markerLine();
    }

    Target &m_target;
    bool m_inLine = false; // a "<" has been seen
    CarryBuffer m_carry;
};

template<typename Target>
void TagLineCutter<Target>::feed(const char *piece, qsizetype size)
{
    qsizetype from = 0; // start of the open line's text inside this piece
    for (qsizetype lt = findLessThan(piece, 0, size); lt >= 0; lt = findLessThan(piece, lt + 1, size)) {
        if (!m_inLine) {
            m_target.skipped(piece, lt);
            m_inLine = true;
        } else if (m_carry.empty()) {
            emitLine(piece + from, lt - from);
        } else {
            m_carry.append(piece + from, lt - from);
            emitLine(m_carry.data(), m_carry.size());
            m_carry.clear();
        }
        from = lt;
    }
    if (m_inLine)
        m_carry.append(piece + from, size - from);
    else
        m_target.skipped(piece, size);
}

template<typename Target>
void TagLineCutter<Target>::finish()
{
    if (m_inLine)
        m_target.remainder(m_carry.data(), m_carry.size());
    m_carry.clear();
}

// Appends the tag lines to a listing, reporting before each the position of
// its "<" in the whole text, in UTF-16 code units.
class ListingTarget
{
public:
    ListingTarget(Listing &listing, const ImportProgress &progress, qint64 totalLength)
            : m_listing(listing), m_progress(progress), m_total(totalLength)
    {}

    void skipped(const char *text, qsizetype size) { m_lineStart += utf16Units(text, size); }
    void line(const char *text, qsizetype size)
    {
        if (m_progress)
            m_progress(wholePercent(m_lineStart, m_total));
        m_lineStart += m_listing.appendUtf8(text, size);
    }
    void markerLine() { m_listing.append(kEventMarkerLine); }
    void remainder(const char *text, qsizetype size) { m_listing.appendUtf8(text, size); }

private:
    Listing &m_listing;
    const ImportProgress &m_progress;
    const qint64 m_total;
    qint64 m_lineStart = 1; // 1-based position of the "<" that opens the next line
};

// Hands the tag lines of UTF-8 markup on to a line sink.
class SinkTarget
{
public:
    explicit SinkTarget(LineSink &sink) : m_sink(sink) {}

    void skipped(const char *, qsizetype) {}
    void line(const char *text, qsizetype size) { m_sink.utf8Line(std::string_view(text, std::size_t(size))); }
    void markerLine() { m_sink.line(LineView(std::u16string_view(kEventMarkerLine))); }
    void remainder(const char *text, qsizetype size) { line(text, size); }

private:
    LineSink &m_sink;
};

bool importFrom(ByteSource &source, Listing &listing, const ImportProgress &progress, const ParseRunner &runParse = {})
{
    RootMarkup markup;
    auto parse = [&] { markup = readRootMarkup(source); };
    if (runParse)
        runParse(parse);
    else
        parse();
    // From here on the file has loaded; a failure ends the import with "no".
    try {
        if (!markup.hasRoot)
            return true;
        // One line per "<", and a few marker lines: reserved at once, the
        // slots never have to move while a big file comes in.
        const MarkupText::Measure size = markup.text.measure();
        const qint64 tags = size.lessThanCount;
        listing.reserve(listing.count() + tags + tags / 16 + 16);
        ListingTarget target(listing, progress, size.utf16Length);
        TagLineCutter<ListingTarget> cutter(target);
        for (std::size_t i = 0; i < markup.text.blockCount(); ++i) {
            cutter.feed(markup.text.blockData(i), qsizetype(markup.text.blockSize(i)));
            // The consumed block's memory, already paged in, holds later lines.
            std::size_t capacity = 0;
            std::unique_ptr<char[]> consumed = markup.text.takeBlock(i, capacity);
            listing.donateStorage(std::move(consumed), capacity);
        }
        cutter.finish();
        return true;
    } catch (const std::exception &) {
        return false;
    }
}

// Counts the bytes the parser takes, for a progress of the share read; the
// count may be read from another thread.
class CountingSource : public ByteSource
{
public:
    explicit CountingSource(ByteSource &source) : m_source(source) {}
    qint64 read(char *data, qint64 maxSize) override
    {
        const qint64 n = m_source.read(data, maxSize);
        if (n > 0)
            m_read.fetch_add(n, std::memory_order_relaxed);
        return n;
    }
    bool rewind() override { return m_source.rewind(); }
    QString errorString() const override { return m_source.errorString(); }
    qint64 bytesRead() const { return m_read.load(std::memory_order_relaxed); }

private:
    ByteSource &m_source;
    std::atomic<qint64> m_read = 0;
};

// The share of the source read, reported whenever a piece of markup has
// been cut into lines.
class ReadProgress
{
public:
    ReadProgress(const CountingSource &source, qint64 total, const ImportProgress &progress)
            : m_source(source), m_total(total), m_progress(progress)
    {}
    void report() const
    {
        if (m_progress && m_total > 0)
            m_progress(wholePercent(qMin(m_source.bytesRead(), m_total), m_total));
    }

private:
    const CountingSource &m_source;
    const qint64 m_total;
    const ImportProgress &m_progress;
};

void streamFrom(ByteSource &source, LineSink &sink, const std::function<void()> &pieceDone = {})
{
    SinkTarget target(sink);
    TagLineCutter<SinkTarget> cutter(target);
    const bool hasRoot = streamRootMarkup(source, [&](const char *data, std::size_t size) {
        cutter.feed(data, qsizetype(size));
        if (pieceDone)
            pieceDone();
    });
    if (hasRoot)
        cutter.finish();
}

// The same with the parse on a thread of its own. That thread does no more
// than it must: it records the parser's events, and this thread writes them
// into markup, cuts, converts and writes the lines, while the next piece is
// read and parsed.
void streamFromInParallel(ByteSource &source, LineSink &sink, const std::function<void()> &pieceDone)
{
    struct QueueStopped
    {};
    PieceQueue queue;
    std::exception_ptr parseError;
    std::jthread parser;
    try {
        parser = std::jthread([&] {
            try {
                recordRootEvents(source, [&queue](Piece &piece) {
                    if (!queue.push(piece))
                        throw QueueStopped();
                });
            } catch (...) {
                parseError = std::current_exception();
            }
            queue.close();
        });
    } catch (const std::system_error &) {
        // What a thread lacks to start is memory for its stack, or room
        // among the threads the system allows.
        throw OutOfMemoryError();
    }
    // Whatever leaves here stops the parse before the jthread joins it: a
    // parse that waits for room in the queue would wait for ever.
    const auto stopParse = qScopeGuard([&queue] { queue.stop(); });

    SinkTarget target(sink);
    TagLineCutter<SinkTarget> cutter(target);
    MarkupWriter writer([&cutter](const char *data, std::size_t size) { cutter.feed(data, qsizetype(size)); });
    ParserEventReplay replay(writer);
    for (Piece piece; queue.pop(piece);) {
        replay.play(piece.data.get(), piece.size);
        pieceDone();
    }
    parser.join();
    if (parseError)
        std::rethrow_exception(parseError);
    if (writer.finish().hasRoot)
        cutter.finish();
}

} // namespace

bool ImportTagLines(const QString &path, Listing &listing, const ImportProgress &progress, const ParseRunner &runParse)
{
    FileByteSource source(path);
    if (!source.open()) {
        throw LoadError({LoadFault::CannotOpen, source.errorString()}, 0, {});
    }
    return importFrom(source, listing, progress, runParse);
}

bool importTagLinesFromBytes(QByteArrayView bytes, Listing &listing, const ImportProgress &progress)
{
    MemoryByteSource source(bytes);
    return importFrom(source, listing, progress);
}

void streamTagLines(const QString &path, LineSink &sink, const ImportProgress &progress)
{
    FileByteSource file(path);
    if (!file.open()) {
        throw LoadError({LoadFault::CannotOpen, file.errorString()}, 0, {});
    }
    CountingSource source(file);
    const ReadProgress read(source, file.size(), progress);
    const auto pieceDone = [&read] { read.report(); };
    // On one core, or when confined to one, the parse goes without a thread.
    if (QThread::idealThreadCount() > 1)
        streamFromInParallel(source, sink, pieceDone);
    else
        streamFrom(source, sink, pieceDone);
}

void streamTagLinesFromBytes(QByteArrayView bytes, LineSink &sink, ParseThread thread)
{
    MemoryByteSource source(bytes);
    if (thread == ParseThread::Own)
        streamFromInParallel(source, sink, [] {});
    else
        streamFrom(source, sink);
}

} // namespace xa
