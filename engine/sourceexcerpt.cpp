/*
 * Reads a source again from its start to work out a line number or the opening text of a line.
 * sourceLineAtPosition and sourceLineExcerpt pull it through walkDecoded, which hands over UTF-8
 * pieces until their lambda has enough. sourceLineOfByte reads the bytes undecoded, since its
 * offset counts bytes of the file itself. Each of the three feeds a LineCounter of its own, so
 * they agree on what ends a line. The calls move the source's read position and do not restore it.
 */
#include "engine/internal/sourceexcerpt.h"

#include <libxml/encoding.h>
#include <libxml/tree.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace xa {

namespace {

constexpr int kShownCharacters = 40;
// 40 UTF-16 units never take more than 120 bytes of UTF-8.
constexpr std::size_t kKeptBytes = 160;
constexpr std::size_t kChunkBytes = 64 * 1024;
constexpr std::size_t kNarrowWindow = 64;

struct BufferDeleter
{
    void operator()(xmlBuffer *buffer) const { xmlBufferFree(buffer); }
};
using Buffer = std::unique_ptr<xmlBuffer, BufferDeleter>;

struct HandlerCloser
{
    void operator()(xmlCharEncodingHandler *handler) const { xmlCharEncCloseFunc(handler); }
};
using Decoder = std::unique_ptr<xmlCharEncodingHandler, HandlerCloser>;

// Null means that the bytes go to the sink unconverted: for an empty or UTF-8 name, and also for a
// name libxml2 does not know. Fewer than four bytes are too few for detection and leave the choice
// to the name.
Decoder decoderFor(const char *firstBytes, qint64 size, const QByteArray &declaredEncoding)
{
    if (size >= 4) {
        const xmlCharEncoding detected = xmlDetectCharEncoding(reinterpret_cast<const unsigned char *>(firstBytes), 4);
        if (detected == XML_CHAR_ENCODING_UTF8)
            return {};
        if (detected != XML_CHAR_ENCODING_NONE)
            return Decoder(xmlGetCharEncodingHandler(detected));
    }
    if (declaredEncoding.isEmpty() || declaredEncoding.compare("UTF-8", Qt::CaseInsensitive) == 0)
        return {};
    return Decoder(xmlFindCharEncodingHandler(declaredEncoding.constData()));
}

// Hands the source, decoded to UTF-8, piece by piece to sink(data, size),
// which answers whether it wants more. An undecodable byte becomes one
// replacement character. False when the source cannot be read again.
template<typename Sink>
bool walkDecoded(ByteSource &source, const QByteArray &declaredEncoding, Sink &&sink)
{
    if (!source.rewind())
        return false;
    std::vector<char> chunk(kChunkBytes);
    Decoder decoder;
    Buffer in;
    Buffer out;
    std::string pending;
    std::size_t window = kChunkBytes;
    bool wantsMore = true;
    for (bool first = true; wantsMore; first = false) {
        const qint64 n = source.read(chunk.data(), qint64(chunk.size()));
        // A read that yields nothing ends the walk with true, so callers work with what has
        // arrived by then.
        if (n <= 0)
            break;
        if (first) {
            decoder = decoderFor(chunk.data(), n, declaredEncoding);
            if (decoder) {
                in.reset(xmlBufferCreate());
                out.reset(xmlBufferCreate());
                if (!in || !out)
                    return false;
            }
        }
        if (!decoder) {
            wantsMore = sink(chunk.data(), std::size_t(n));
            continue;
        }
        pending.append(chunk.data(), std::size_t(n));
        std::size_t start = 0;
        while (start < pending.size() && wantsMore) {
            // A short window after an undecodable byte keeps a file full of
            // them linear; it widens again while the text decodes.
            const std::size_t length = std::min(window, pending.size() - start);
            xmlBufferEmpty(in.get());
            xmlBufferEmpty(out.get());
            if (xmlBufferAdd(in.get(), reinterpret_cast<const xmlChar *>(pending.data() + start), int(length)) != 0)
                return false;
            const int result = xmlCharEncInFunc(decoder.get(), out.get(), in.get());
            // The converter removes what it has read from its input buffer, so the rest tells how
            // far it came: 64 bytes given and 10 left means 54 consumed.
            const std::size_t consumed = length - std::size_t(xmlBufferLength(in.get()));
            wantsMore = sink(reinterpret_cast<const char *>(xmlBufferContent(out.get())),
                             std::size_t(xmlBufferLength(out.get())));
            start += consumed;
            if (result == -2 && start < pending.size()) {
                // start now stands on the byte that stopped the converter. Stepping over just that
                // one lets decoding resume at the next byte and guarantees progress.
                ++start;
                wantsMore = wantsMore && sink("\xEF\xBF\xBD", 3);
                window = kNarrowWindow;
            } else if (consumed == 0) {
                if (length == pending.size() - start)
                    break; // an incomplete sequence waits for more bytes
                // Nothing was consumed, but more bytes are at hand: the same start is tried again
                // with a wider window, which may hold the whole sequence.
                window = std::min(window * 2, kChunkBytes);
            } else {
                window = std::min(window * 2, kChunkBytes);
            }
        }
        // Keeps only the undecoded tail, which the next chunk completes.
        pending.erase(0, start);
    }
    return true;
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
    // Outlives the call, so a CR LF split between two pieces still counts as one line end.
    bool m_pendingCr = false;
};

} // namespace

int sourceLineAtPosition(ByteSource &source, qint64 utf8Position, const QByteArray &declaredEncoding, int parserLine)
{
    if (utf8Position < 0)
        return parserLine;
    LineCounter counter;
    bool sawLoneCr = false;
    qint64 position = 0;
    bool leading = true;
    walkDecoded(source, declaredEncoding, [&](const char *data, std::size_t size) {
        std::size_t k = 0;
        if (leading && size >= 3 && data[0] == '\xEF' && data[1] == '\xBB' && data[2] == '\xBF')
            k = 3; // the parser's position does not count a byte-order mark
        leading = false;
        for (; k < size && position < utf8Position; ++k, ++position) {
            bool loneCr = false;
            counter.take(data[k], loneCr);
            sawLoneCr = sawLoneCr || loneCr;
        }
        return position < utf8Position;
    });
    return sawLoneCr ? counter.line() : parserLine;
}

QString sourceLineExcerpt(ByteSource &source, int line, const QByteArray &declaredEncoding)
{
    if (line <= 0)
        return {};
    LineCounter counter;
    std::string kept;
    bool done = false;
    walkDecoded(source, declaredEncoding, [&](const char *data, std::size_t size) {
        for (std::size_t k = 0; k < size && !done; ++k) {
            const char c = data[k];
            const int before = counter.line();
            bool loneCr = false;
            counter.take(c, loneCr);
            // The line before the byte is compared as well, because the byte that ends the wanted
            // line may be the first of the next one, after a lone CR, and must not be kept.
            if (before == line && (counter.line() != before || c == '\0')) {
                done = true; // the line has ended, or the parser's input does
            } else if (counter.line() == line && c != '\r' && c != '\n') {
                kept.push_back(c);
                done = kept.size() >= kKeptBytes; // more than is ever shown
            }
        }
        return !done;
    });

    QString text = QString::fromUtf8(kept);
    if (line == 1 && text.startsWith(QChar(0xFEFF)))
        text.remove(0, 1);
    if (text.size() > kShownCharacters) {
        text.truncate(kShownCharacters);
        // The cut may split a surrogate pair: 39 letters and an emoji make 41 units, so the 40th
        // is half a character and 39 remain.
        if (text.back().isHighSurrogate())
            text.chop(1);
    }
    return text;
}

// Counts the line ends before offset; the byte at offset itself is not read. A lone CR counts too,
// once a further unit before offset follows it.
int sourceLineOfByte(ByteSource &source, qint64 offset, int unitBytes, bool bigEndian)
{
    if (!source.rewind())
        return 0;
    LineCounter counter;
    qint64 position = 0;
    char previous = 1; // the byte before the piece, for a unit that straddles two
    std::vector<char> chunk(kChunkBytes);
    while (position < offset) {
        const qint64 n = source.read(chunk.data(), std::min<qint64>(qint64(chunk.size()), offset - position));
        if (n <= 0)
            break;
        for (qint64 k = 0; k < n; ++k) {
            bool loneCr = false;
            if (unitBytes != 2) {
                counter.take(chunk[std::size_t(k)], loneCr);
            } else if ((position + k) & 1) {
                const auto first = static_cast<unsigned char>(k > 0 ? chunk[std::size_t(k - 1)] : previous);
                const auto second = static_cast<unsigned char>(chunk[std::size_t(k)]);
                const unsigned unit = bigEndian ? (first << 8 | second) : (second << 8 | first);
                // Any unit from 0x80 up becomes a plain letter, so that U+0A41 is not taken for a
                // line feed because of its 0A byte. It is still counted, since it may settle a CR
                // before it.
                counter.take(unit < 0x80 ? char(unit) : 'x', loneCr);
            }
        }
        previous = chunk[std::size_t(n - 1)];
        position += n;
    }
    return counter.line();
}

} // namespace xa
