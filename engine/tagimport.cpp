#include "tagimport.h"

#include "bytesource.h"
#include "errors.h"
#include "progress.h"
#include "rootmarkup.h"

#include <algorithm>
#include <cstring>
#include <string>

#include <exception>

namespace xa {

namespace {

// The same cutting for UTF-16 text and for the UTF-8 bytes that the parser
// produces, so a huge import needs no decoding pass: "<" is one byte in UTF-8
// and never part of a longer sequence.
qsizetype findLessThan(const char16_t *text, qsizetype from, qsizetype size)
{
    return QStringView(text, size).indexOf(u'<', from);
}

qsizetype findLessThan(const char *text, qsizetype from, qsizetype size)
{
    const void *found = std::memchr(text + from, '<', std::size_t(size - from));
    return found ? static_cast<const char *>(found) - text : -1;
}

qint64 utf16Units(const char16_t *, qsizetype size)
{
    return size;
}

qint64 utf16Units(const char *text, qsizetype size)
{
    qint64 units = 0;
    for (qsizetype k = 0; k < size; ++k) {
        const auto byte = static_cast<unsigned char>(text[k]);
        units += ((byte & 0xC0) != 0x80) + (byte >= 0xF0);
    }
    return units;
}

// Both return the line's length in UTF-16 code units.
qsizetype appendLine(Listing &listing, const char16_t *text, qsizetype size)
{
    listing.append(QStringView(text, size));
    return size;
}

qsizetype appendLine(Listing &listing, const char *text, qsizetype size)
{
    return listing.appendUtf8(text, size);
}

template<typename Char>
bool isSelfClosingEvent(const Char *text, qsizetype size)
{
    static constexpr char kBegin[] = "<event name=";
    constexpr qsizetype beginSize = sizeof kBegin - 1;
    if (size < beginSize || !std::equal(kBegin, kBegin + beginSize, text))
        return false;
    for (qsizetype k = 1; k < size; ++k) {
        if (text[k] == Char('>') && text[k - 1] == Char('/'))
            return true;
    }
    return false;
}

// Cuts a markup text that arrives in consecutive pieces into tag lines.
// Positions and percentages count UTF-16 code units whatever Char is.
template<typename Char>
class TagLineSplitter
{
public:
    TagLineSplitter(Listing &listing, const ImportProgress &progress, qint64 totalLength)
        : m_listing(listing), m_progress(progress), m_total(totalLength)
    {
    }

    void feed(const Char *piece, qsizetype size);
    // Appends the remainder line.
    void finish();

private:
    void emitLine(const Char *line, qsizetype size);

    Listing &m_listing;
    const ImportProgress &m_progress;
    const qint64 m_total;
    qint64 m_dropped = 0;      // units before the first "<"
    qint64 m_lineStart = -1;   // 1-based position of the "<" that opens the open line
    std::basic_string<Char> m_carry;  // the open line's text from earlier pieces
};

template<typename Char>
void TagLineSplitter<Char>::emitLine(const Char *line, qsizetype size)
{
    if (m_progress)
        m_progress(wholePercent(m_lineStart, m_total));
    const qsizetype units = appendLine(m_listing, line, size);
    if (isSelfClosingEvent(line, size))
        m_listing.append(kEventMarkerLine);
    m_lineStart += units;
}

template<typename Char>
void TagLineSplitter<Char>::feed(const Char *piece, qsizetype size)
{
    qsizetype from = 0;  // start of the open line's text inside this piece
    for (qsizetype lt = findLessThan(piece, 0, size); lt >= 0; lt = findLessThan(piece, lt + 1, size)) {
        if (m_lineStart < 0) {
            m_dropped += utf16Units(piece, lt);
            m_lineStart = m_dropped + 1;
        } else if (m_carry.empty()) {
            emitLine(piece + from, lt - from);
        } else {
            m_carry.append(piece + from, std::size_t(lt - from));
            emitLine(m_carry.data(), qsizetype(m_carry.size()));
            m_carry.clear();
        }
        from = lt;
    }
    if (m_lineStart >= 0)
        m_carry.append(piece + from, std::size_t(size - from));
    else
        m_dropped += utf16Units(piece, size);
}

template<typename Char>
void TagLineSplitter<Char>::finish()
{
    if (m_lineStart >= 0)
        appendLine(m_listing, m_carry.data(), qsizetype(m_carry.size()));
    m_carry.clear();
}

bool importFrom(ByteSource &source, Listing &listing, const ImportProgress &progress,
                const ParseRunner &runParse = {})
{
    RootMarkup markup;
    auto parse = [&] { markup = ReadRootMarkup(source); };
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
        TagLineSplitter<char> splitter(listing, progress, size.utf16Length);
        for (std::size_t i = 0; i < markup.text.blockCount(); ++i) {
            splitter.feed(markup.text.blockData(i), qsizetype(markup.text.blockSize(i)));
            // The consumed block's memory, already paged in, holds later lines.
            std::size_t capacity = 0;
            std::unique_ptr<char[]> consumed = markup.text.takeBlock(i, capacity);
            listing.donateStorage(std::move(consumed), capacity);
        }
        splitter.finish();
        return true;
    } catch (const std::exception &) {
        return false;
    }
}

} // namespace

bool ImportTagLines(const QString &path, Listing &listing, const ImportProgress &progress,
                    const ParseRunner &runParse)
{
    FileByteSource source(path);
    if (!source.open()) {
        throw LoadError(QStringLiteral("Die Datei kann nicht geöffnet werden: %1").arg(source.errorString()), 0, {});
    }
    return importFrom(source, listing, progress, runParse);
}

bool ImportTagLinesFromBytes(QByteArrayView bytes, Listing &listing, const ImportProgress &progress)
{
    MemoryByteSource source(bytes);
    return importFrom(source, listing, progress);
}

void SplitTagLines(const QString &markup, Listing &listing, const ImportProgress &progress)
{
    TagLineSplitter<char16_t> splitter(listing, progress, markup.size());
    splitter.feed(reinterpret_cast<const char16_t *>(markup.utf16()), markup.size());
    splitter.finish();
}

} // namespace xa
