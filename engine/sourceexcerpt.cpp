#include "sourceexcerpt.h"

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

// Collects the bytes of one line from a stream of UTF-8 text.
class LineCollector
{
public:
    explicit LineCollector(int line) : m_wanted(line) {}

    void scan(const char *data, std::size_t size)
    {
        for (std::size_t k = 0; k < size && !m_done; ++k) {
            const char c = data[k];
            if (c == '\0' && m_line == m_wanted) {
                m_done = true;  // the parser's input ends there
                break;
            }
            if (m_pendingCr && c != '\n' && m_line == m_wanted) {
                // The parser counts only LF: a line ended by a lone CR shows up to it.
                m_done = true;
                break;
            }
            m_pendingCr = c == '\r';
            if (c == '\n') {
                m_done = m_line == m_wanted;
                ++m_line;
            } else if (m_line == m_wanted && m_kept.size() < kKeptBytes) {
                m_kept.push_back(c);
            }
        }
    }
    bool done() const { return m_done; }
    const std::string &kept() const { return m_kept; }

private:
    const int m_wanted;
    int m_line = 1;
    bool m_done = false;
    bool m_pendingCr = false;
    std::string m_kept;
};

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

// Decodes raw bytes piece by piece into the collector; an undecodable byte
// becomes one replacement character.
class PieceDecoder
{
public:
    PieceDecoder(xmlCharEncodingHandler *decoder, LineCollector &collector)
        : m_decoder(decoder), m_collector(collector), m_in(xmlBufferCreate()), m_out(xmlBufferCreate())
    {
    }

    void feed(const char *data, std::size_t size)
    {
        m_pending.append(data, size);
        while (!m_pending.empty() && !m_collector.done()) {
            xmlBufferEmpty(m_in.get());
            xmlBufferEmpty(m_out.get());
            if (!m_in || !m_out || xmlBufferAdd(m_in.get(), reinterpret_cast<const xmlChar *>(m_pending.data()),
                                                int(m_pending.size())) != 0)
                return;
            const int result = xmlCharEncInFunc(m_decoder, m_out.get(), m_in.get());
            const std::size_t consumed = m_pending.size() - std::size_t(xmlBufferLength(m_in.get()));
            m_collector.scan(reinterpret_cast<const char *>(xmlBufferContent(m_out.get())),
                             std::size_t(xmlBufferLength(m_out.get())));
            m_pending.erase(0, consumed);
            if (result == -2 && !m_pending.empty()) {
                m_pending.erase(0, 1);
                m_collector.scan("\xEF\xBF\xBD", 3);
            } else if (consumed == 0) {
                return;  // an incomplete sequence waits for more bytes
            }
        }
    }

private:
    xmlCharEncodingHandler *m_decoder;
    LineCollector &m_collector;
    Buffer m_in;
    Buffer m_out;
    std::string m_pending;
};

} // namespace

int SourceLineOfByte(ByteSource &source, qint64 offset, int unitBytes, bool bigEndian)
{
    if (!source.rewind())
        return 0;
    int line = 1;
    qint64 position = 0;
    char previous = 1;  // the byte before the piece, for a unit that straddles two
    std::vector<char> chunk(64 * 1024);
    while (position < offset) {
        const qint64 n = source.read(chunk.data(), std::min<qint64>(qint64(chunk.size()), offset - position));
        if (n <= 0)
            break;
        for (qint64 k = 0; k < n; ++k) {
            const qint64 at = position + k;
            if (unitBytes != 2) {
                line += chunk[std::size_t(k)] == '\n';
            } else if (at & 1) {
                const char first = k > 0 ? chunk[std::size_t(k - 1)] : previous;
                const char second = chunk[std::size_t(k)];
                line += bigEndian ? (first == 0 && second == '\n') : (first == '\n' && second == 0);
            }
        }
        previous = chunk[std::size_t(n - 1)];
        position += n;
    }
    return line;
}

QString SourceLineExcerpt(ByteSource &source, int line, const QByteArray &declaredEncoding)
{
    if (line <= 0 || !source.rewind())
        return {};

    LineCollector collector(line);
    std::vector<char> chunk(64 * 1024);
    Decoder decoder;
    std::unique_ptr<PieceDecoder> decoding;
    for (bool first = true; !collector.done(); first = false) {
        const qint64 n = source.read(chunk.data(), qint64(chunk.size()));
        if (n <= 0)
            break;
        if (first) {
            decoder = decoderFor(chunk.data(), n, declaredEncoding);
            if (decoder)
                decoding = std::make_unique<PieceDecoder>(decoder.get(), collector);
        }
        if (decoding)
            decoding->feed(chunk.data(), std::size_t(n));
        else
            collector.scan(chunk.data(), std::size_t(n));
    }

    QString text = QString::fromUtf8(collector.kept());
    if (line == 1 && text.startsWith(QChar(0xFEFF)))
        text.remove(0, 1);
    if (text.size() > kShownCharacters) {
        text.truncate(kShownCharacters);
        if (text.back().isHighSurrogate())
            text.chop(1);
    }
    if (const qsizetype cr = text.indexOf(u'\r'); cr >= 0)
        text.truncate(cr);
    return text;
}

} // namespace xa
