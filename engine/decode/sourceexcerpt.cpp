// Counts lines and cuts excerpts over the decoded text of a file.

#include "decode/sourceexcerpt.h"

#include <string>
#include <vector>

namespace xa {

namespace {

constexpr int kShownCharacters = 40;
// 40 UTF-16 units never take more than 120 bytes of UTF-8.
constexpr std::size_t kKeptBytes = 160;
constexpr qint64 kChunkBytes = 64 * 1024;

// Hands the text piece by piece to sink(data, size), which answers whether it
// wants more. False when the text cannot be read again.
template<typename Sink>
bool walk(ByteSource &text, Sink &&sink)
{
    if (!text.rewind())
        return false;
    std::vector<char> chunk(kChunkBytes);
    for (;;) {
        const qint64 n = text.read(chunk.data(), kChunkBytes);
        if (n <= 0 || !sink(chunk.data(), std::size_t(n)))
            return true;
    }
}

// Counts lines as XML reads them over a stream of UTF-8 text.
class LineCounter
{
public:
    // Takes one byte; true when it ends a line. A CR followed by LF ends its
    // line at the LF.
    bool take(char c, bool &loneCr)
    {
        loneCr = false;
        bool ended = false;
        if (m_pendingCr && c != '\n') {
            ended = true;
            loneCr = true;
        }
        if (c == '\n')
            ended = true;
        m_pendingCr = c == '\r';
        if (ended)
            ++m_line;
        return ended;
    }
    int line() const { return m_line; }

private:
    int m_line = 1;
    bool m_pendingCr = false;
};

} // namespace

namespace {

// The line of the character at offset, and whether a lone CR stands before
// it; nothing when the text cannot be read again.
struct LineAtOffset
{
    bool read = false;
    int line = 0;
    bool afterLoneCr = false;
};

LineAtOffset lineAtOffset(ByteSource &text, qint64 offset)
{
    LineCounter counter;
    LineAtOffset result;
    qint64 at = 0;
    result.read = walk(text, [&](const char *data, std::size_t size) {
        for (std::size_t k = 0; k < size && at < offset; ++k, ++at) {
            bool loneCr = false;
            counter.take(data[k], loneCr);
            result.afterLoneCr = result.afterLoneCr || loneCr;
        }
        return at < offset;
    });
    result.line = counter.line();
    return result;
}

} // namespace

int sourceLineAtPosition(ByteSource &text, qint64 position, int parserLine)
{
    if (position < 0)
        return parserLine;
    const LineAtOffset found = lineAtOffset(text, position);
    return found.afterLoneCr ? found.line : parserLine;
}

int sourceLineOfOffset(ByteSource &text, qint64 offset)
{
    const LineAtOffset found = lineAtOffset(text, offset);
    return found.read ? found.line : 0;
}

QString sourceLineExcerpt(ByteSource &text, int line)
{
    if (line <= 0)
        return {};
    LineCounter counter;
    std::string kept;
    bool done = false;
    walk(text, [&](const char *data, std::size_t size) {
        for (std::size_t k = 0; k < size && !done; ++k) {
            const char c = data[k];
            const int before = counter.line();
            bool loneCr = false;
            counter.take(c, loneCr);
            if (before == line && (counter.line() != before || c == '\0')) {
                done = true; // the line has ended, or the parser's input does
            } else if (counter.line() == line && c != '\r' && c != '\n') {
                kept.push_back(c);
                done = kept.size() >= kKeptBytes; // more than is ever shown
            }
        }
        return !done;
    });

    QString excerpt = QString::fromUtf8(kept);
    if (excerpt.size() > kShownCharacters) {
        excerpt.truncate(kShownCharacters);
        if (excerpt.back().isHighSurrogate())
            excerpt.chop(1);
    }
    return excerpt;
}

} // namespace xa
