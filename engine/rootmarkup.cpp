#include "engine/internal/rootmarkup.h"

#include "engine/errors.h"
#include "engine/internal/attributelimit.h"
#include "engine/internal/libxmlcompat.h"
#include "engine/internal/loadreasons.h"
#include "engine/internal/sourceexcerpt.h"

#include <QLocale>

#include <libxml/encoding.h>
#include <libxml/parser.h>
#include <libxml/xmlerror.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <exception>
#include <mutex>
#include <new>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace xa {

// ---------------------------------------------------------------------------
// Parsing

namespace {

// The byte-order mark at the start of a file, as far as it decides how the
// rest must be read.
enum class ByteOrderMark { None, Utf8, Utf16LE, Utf16BE, Utf32LE, Utf32BE };

ByteOrderMark byteOrderMarkOf(QByteArrayView head)
{
    // UTF-32's marks begin like UTF-16's: they are tested first.
    if (head.startsWith(QByteArrayView("\xFF\xFE\0\0", 4)))
        return ByteOrderMark::Utf32LE;
    if (head.startsWith(QByteArrayView("\0\0\xFE\xFF", 4)))
        return ByteOrderMark::Utf32BE;
    if (head.startsWith("\xEF\xBB\xBF"))
        return ByteOrderMark::Utf8;
    if (head.startsWith("\xFF\xFE"))
        return ByteOrderMark::Utf16LE;
    if (head.startsWith("\xFE\xFF"))
        return ByteOrderMark::Utf16BE;
    return ByteOrderMark::None;
}

// True when the encoding that a declaration names fits the byte-order mark.
bool declarationFitsMark(ByteOrderMark mark, QByteArrayView declared)
{
    auto is = [declared](const char *name) { return declared.compare(QByteArrayView(name), Qt::CaseInsensitive) == 0; };
    switch (mark) {
    case ByteOrderMark::Utf8:
        return is("UTF-8") || is("UTF8");
    case ByteOrderMark::Utf16LE:
        return is("UTF-16") || is("UTF16") || is("UTF-16LE");
    case ByteOrderMark::Utf16BE:
        return is("UTF-16") || is("UTF16") || is("UTF-16BE");
    default:
        return true;
    }
}

// Watches the raw bytes for the first NUL character: the parser takes one for
// the end of its input and would quietly ignore whatever follows it.
class NulWatch
{
public:
    // unitBytes: 1 for encodings of single bytes and UTF-8, 2 for UTF-16;
    // 0 switches the watch off (UCS-4 has NUL bytes in every character).
    void setUnit(int unitBytes, bool bigEndian = false)
    {
        m_unitBytes = unitBytes;
        m_bigEndian = bigEndian;
    }

    void scan(const char *data, qint64 size)
    {
        if (m_first < 0 && size > 0 && m_unitBytes > 0) {
            if (m_unitBytes == 1) {
                if (const void *nul = std::memchr(data, 0, std::size_t(size)))
                    m_first = m_offset + (static_cast<const char *>(nul) - data);
            } else {
                // Units are aligned to the start of the file; one may straddle two pieces.
                qint64 k = 0;
                if (m_offset & 1) {
                    if (m_lastByte == 0 && data[0] == 0)
                        m_first = m_offset - 1;
                    k = 1;
                }
                for (; m_first < 0 && k + 1 < size; k += 2) {
                    if (data[k] == 0 && data[k + 1] == 0)
                        m_first = m_offset + k;
                }
            }
            m_lastByte = data[size - 1];
        }
        m_offset += size;
    }
    // The byte offset of the first NUL character, or -1.
    qint64 firstNul() const { return m_first; }
    int unitBytes() const { return m_unitBytes; }
    bool bigEndian() const { return m_bigEndian; }

private:
    int m_unitBytes = 1;
    bool m_bigEndian = false; // of a UTF-16 unit
    qint64 m_offset = 0;
    qint64 m_first = -1;
    char m_lastByte = 1;
};

QString contradictionReason(const char *declared)
{
    return QStringLiteral("Die Kodierungsangabe „%1“ widerspricht der Byte-Order-Markierung der Datei")
        .arg(QString::fromUtf8(declared));
}

// A name the parser reports with a fault; it trims what it quotes.
QString nameText(const char *name)
{
    return name ? QString::fromUtf8(name).trimmed() : QString();
}

void ignoreGenericError(void *, const char *, ...) {}

void initialiseLibxml()
{
    static std::once_flag once;
    std::call_once(once, [] { xmlInitParser(); });
    // Per thread in libxml2: keeps encoding messages off standard error.
    xmlSetGenericErrorFunc(nullptr, ignoreGenericError);
}

struct ParserContextDeleter
{
    void operator()(xmlParserCtxt *ctxt) const { xmlFreeParserCtxt(ctxt); }
};

// Receives the parser's SAX events and writes the root element's markup text.
// Nothing thrown may cross libxml2's C frames: every callback records a
// failure and stops the parser instead.
class MarkupWriter
{
public:
    explicit MarkupWriter(ByteSource &source) : m_source(source) {}
    MarkupWriter(ByteSource &source, MarkupText::Drain drain) : m_source(source)
    {
        m_result.text = MarkupText([this, drain = std::move(drain)](const char *data, std::size_t size) {
            try {
                drain(data, size);
            } catch (...) {
                m_drainError = std::current_exception();
                throw DrainStopped();
            }
        });
    }

    RootMarkup run();

private:
    static MarkupWriter *self(void *ctx) { return static_cast<MarkupWriter *>(ctx); }
    // Unwinds from a failed drain to the callback that wrote the text.
    struct DrainStopped
    {};

    static int readCallback(void *ctx, char *buffer, int len);
    int read(char *buffer, int len);
    static void internalSubset(void *ctx, const xmlChar *, const xmlChar *, const xmlChar *);
    static void startElement(void *ctx, const xmlChar *localname, const xmlChar *prefix, const xmlChar *uri,
                             int nbNamespaces, const xmlChar **namespaces, int nbAttributes, int nbDefaulted,
                             const xmlChar **attributes);
    static void endElement(void *ctx, const xmlChar *localname, const xmlChar *prefix, const xmlChar *uri);
    static void characters(void *ctx, const xmlChar *ch, int len);
    static void cdataBlock(void *ctx, const xmlChar *value, int len);
    static void comment(void *ctx, const xmlChar *value);
    static void processingInstruction(void *ctx, const xmlChar *target, const xmlChar *data);
    static void structuredError(void *ctx, libxml::ReportedError error);
    bool failedAtEndOfFile() const;
    bool failedAfterAmpersand() const;

    template<typename F>
    void guarded(F &&f) noexcept;
    void fail(const QString &reason, int line);
    int currentLine() const { return libxml::currentLine(m_ctxt); }

    void flushPending();
    void closeStartTag();
    void writeName(const xmlChar *prefix, const xmlChar *localname);
    enum class Escaping {
        Text,
        Attribute, // quotes, too
        AttributeValue, // quotes, too, and "&#38;" stands for "&"
    };
    void writeEscaped(const char *text, std::size_t size, Escaping escaping);
    void writeNamespace(const xmlChar *prefix, const xmlChar *uri);
    void writeAttribute(const xmlChar **attribute);
    void writeAttributes(int nbNamespaces, const xmlChar **namespaces, int nbAttributes, const xmlChar **attributes);
    std::vector<std::string_view> attributeNamesInFileOrder() const;

    void checkDeclarationAgainstMark();
    void reportNulCharacter();
    [[noreturn]] void throwLoadError();

    ByteSource &m_source;
    xmlParserCtxt *m_ctxt = nullptr;
    RootMarkup m_result;
    bool m_firstRead = true;
    bool m_sourceEnded = false;
    ByteOrderMark m_mark = ByteOrderMark::None;
    bool m_declarationChecked = false;
    NulWatch m_nul;
    AttributeLimit m_attributeLimit;
    bool m_limitAttributes = true; // only where "<", "=" and quotes are single bytes
    qint64 m_faultOffset = -1; // the raw byte a failure of our own lies at

    int m_depth = 0;
    bool m_startTagOpen = false;
    enum class Pending { None, BlankText, Text, CData } m_pending = Pending::None;
    std::string m_blank;

    bool m_failed = false;
    QString m_reason;
    int m_line = 0;
    qint64 m_position = -1; // where the parser stood; -1 when m_line is exact
    QByteArray m_declaredEncoding; // as far as the parser had read it at the failure
    QString m_readError;
    std::exception_ptr m_drainError;
};

template<typename F>
void MarkupWriter::guarded(F &&f) noexcept
{
    if (m_failed)
        return;
    try {
        checkDeclarationAgainstMark();
        if (m_failed)
            return;
        f();
    } catch (const DrainStopped &) {
        m_failed = true;
        xmlStopParser(m_ctxt);
    } catch (const std::bad_alloc &) {
        fail(QStringLiteral("Nicht genügend Arbeitsspeicher für dieses Dokument"), currentLine());
    } catch (...) {
        fail(QStringLiteral("Die Datei kann nicht gelesen werden"), currentLine());
    }
}

void MarkupWriter::fail(const QString &reason, int line)
{
    if (m_failed)
        return;
    m_failed = true;
    m_reason = reason;
    m_line = line;
    m_position = libxml::decodedPosition(m_ctxt);
    if (const char *declared = libxml::declaredEncoding(m_ctxt))
        m_declaredEncoding = declared;
    if (m_ctxt)
        xmlStopParser(m_ctxt);
}

int MarkupWriter::readCallback(void *ctx, char *buffer, int len)
{
    MarkupWriter *w = self(ctx);
    try {
        return w->read(buffer, len);
    } catch (...) {
        w->m_failed = true;
        w->m_reason = QStringLiteral("Nicht genügend Arbeitsspeicher für dieses Dokument");
        return -1;
    }
}

int MarkupWriter::read(char *buffer, int len)
{
    const qint64 n = m_source.read(buffer, len);
    if (n == 0)
        m_sourceEnded = true;
    if (n < 0) {
        m_readError = m_source.errorString();
        return -1;
    }
    if (m_firstRead && n > 0) {
        m_firstRead = false;
        const QByteArrayView head(buffer, qsizetype(n));
        m_mark = byteOrderMarkOf(head);
        if (m_mark == ByteOrderMark::Utf32LE || m_mark == ByteOrderMark::Utf32BE) {
            m_failed = true;
            m_reason = QStringLiteral("Die Zeichenkodierung „UTF-32“ wird nicht unterstützt");
            m_line = 1;
            return -1;
        }
        const xmlCharEncoding detected = n >= 4
            ? xmlDetectCharEncoding(reinterpret_cast<const unsigned char *>(buffer), 4)
            : XML_CHAR_ENCODING_NONE;
        switch (detected) {
        case XML_CHAR_ENCODING_UTF16LE:
            m_nul.setUnit(2, false);
            m_limitAttributes = false;
            break;
        case XML_CHAR_ENCODING_UTF16BE:
            m_nul.setUnit(2, true);
            m_limitAttributes = false;
            break;
        case XML_CHAR_ENCODING_UCS4LE:
        case XML_CHAR_ENCODING_UCS4BE:
        case XML_CHAR_ENCODING_UCS4_2143:
        case XML_CHAR_ENCODING_UCS4_3412:
            m_nul.setUnit(0);
            m_limitAttributes = false;
            break;
        case XML_CHAR_ENCODING_EBCDIC:
            m_limitAttributes = false;
            break;
        default:
            break;
        }
    }
    m_nul.scan(buffer, n);
    if (m_limitAttributes && !m_attributeLimit.feed(buffer, n)) {
        m_failed = true;
        m_reason = QStringLiteral("Ein Tag hat mehr als %1 Attribute")
                       .arg(QLocale(QLocale::German).toString(kMaxAttributesPerTag));
        m_faultOffset = m_attributeLimit.offendingTag();
        return -1;
    }
    return int(n);
}

void MarkupWriter::internalSubset(void *ctx, const xmlChar *, const xmlChar *, const xmlChar *)
{
    // Stopping here, before the internal subset is read, keeps every entity
    // declaration and external reference of the DTD from taking effect.
    MarkupWriter *w = self(ctx);
    try {
        w->checkDeclarationAgainstMark();
        w->fail(QStringLiteral("Dokumenttyp-Deklarationen (DOCTYPE) sind nicht erlaubt"), w->currentLine());
    } catch (...) {
        w->m_failed = true;
        xmlStopParser(w->m_ctxt);
    }
}

void MarkupWriter::writeName(const xmlChar *prefix, const xmlChar *localname)
{
    if (prefix) {
        m_result.text.append(reinterpret_cast<const char *>(prefix),
                             std::strlen(reinterpret_cast<const char *>(prefix)));
        m_result.text.append(':');
    }
    m_result.text.append(reinterpret_cast<const char *>(localname),
                         std::strlen(reinterpret_cast<const char *>(localname)));
}

// Which bytes text and attribute values escape: 1 in both, 2 in values only.
constexpr auto kEscaped = [] {
    std::array<unsigned char, 256> escaped{};
    escaped['<'] = escaped['>'] = escaped['&'] = 1;
    escaped['"'] = 2;
    return escaped;
}();

void MarkupWriter::writeEscaped(const char *text, std::size_t size, Escaping escaping)
{
    // Without entity substitution, libxml2 hands an ampersand in an attribute
    // value over as the character reference "&#38;"; no other "&" can remain.
    static constexpr std::string_view kAmpersandReference = "&#38;";
    MarkupText &out = m_result.text;
    const unsigned char limit = escaping == Escaping::Text ? 1 : 2;
    const char *runStart = text;
    const char *const end = text + size;
    for (const char *p = text;; ++p) {
        // Runs of plain bytes are copied whole.
        while (p < end && (kEscaped[static_cast<unsigned char>(*p)] - 1u) >= limit)
            ++p;
        out.append(runStart, std::size_t(p - runStart));
        if (p == end)
            return;
        switch (*p) {
        case '<':
            out.append("&lt;", 4);
            break;
        case '>':
            out.append("&gt;", 4);
            break;
        case '&':
            out.append("&amp;", 5);
            if (escaping == Escaping::AttributeValue
                && std::string_view(p, std::size_t(end - p)).starts_with(kAmpersandReference))
                p += kAmpersandReference.size() - 1;
            break;
        default:
            out.append("&quot;", 6);
            break;
        }
        runStart = p + 1;
    }
}

void MarkupWriter::writeNamespace(const xmlChar *prefix, const xmlChar *uri)
{
    MarkupText &out = m_result.text;
    out.append(" xmlns", 6);
    if (prefix) {
        out.append(':');
        writeName(nullptr, prefix);
    }
    out.append("=\"", 2);
    const char *text = uri ? reinterpret_cast<const char *>(uri) : "";
    writeEscaped(text, std::strlen(text), Escaping::Attribute);
    out.append('"');
}

void MarkupWriter::writeAttribute(const xmlChar **a) // localname, prefix, URI, value, end
{
    MarkupText &out = m_result.text;
    out.append(' ');
    writeName(a[1], a[0]);
    out.append("=\"", 2);
    const auto *value = reinterpret_cast<const char *>(a[3]);
    writeEscaped(value, std::size_t(reinterpret_cast<const char *>(a[4]) - value), Escaping::AttributeValue);
    out.append('"');
}

// The names in the start tag the parser has just read, namespace declarations
// included, in the order of the file; empty when its text is no longer at hand.
std::vector<std::string_view> MarkupWriter::attributeNamesInFileOrder() const
{
    const libxml::InputView input = libxml::currentInput(m_ctxt);
    if (!input.valid())
        return {};
    const char *base = input.base;
    const char *end = input.cur;
    // A "<" cannot stand inside an attribute value: the nearest one before
    // the parser's position opens this tag.
    const char *p = end;
    while (p > base && *p != '<')
        --p;
    if (*p != '<')
        return {};
    auto isSpace = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
    ++p;
    while (p < end && !isSpace(*p) && *p != '/' && *p != '>')
        ++p; // the element name
    std::vector<std::string_view> names;
    for (;;) {
        while (p < end && isSpace(*p))
            ++p;
        if (p >= end || *p == '/' || *p == '>')
            return names;
        const char *nameStart = p;
        while (p < end && !isSpace(*p) && *p != '=')
            ++p;
        names.emplace_back(nameStart, std::size_t(p - nameStart));
        while (p < end && isSpace(*p))
            ++p;
        if (p >= end || *p != '=')
            return {};
        ++p;
        while (p < end && isSpace(*p))
            ++p;
        if (p >= end || (*p != '"' && *p != '\''))
            return {};
        const char quote = *p++;
        while (p < end && *p != quote)
            ++p;
        if (p >= end)
            return {};
        ++p;
    }
}

void MarkupWriter::writeAttributes(int nbNamespaces, const xmlChar **namespaces, int nbAttributes,
                                   const xmlChar **attributes)
{
    // The parser hands namespace declarations over apart from the other
    // attributes; where a tag has both, their order comes from its text.
    if (nbNamespaces > 0 && nbAttributes > 0) {
        auto text = [](const xmlChar *s) {
            return s ? std::string_view(reinterpret_cast<const char *>(s)) : std::string_view();
        };
        // Each name as the tag spells it, looked up in one pass, so that a
        // tag with many attributes costs no more than its length.
        std::unordered_map<std::string, std::pair<int, int>> byName; // (0 namespace | 1 attribute, index)
        byName.reserve(std::size_t(nbNamespaces + nbAttributes));
        for (int i = 0; i < nbNamespaces; ++i) {
            const std::string_view prefix = text(namespaces[2 * i]);
            std::string name = prefix.empty() ? std::string("xmlns") : "xmlns:" + std::string(prefix);
            byName.emplace(std::move(name), std::pair(0, i));
        }
        for (int i = 0; i < nbAttributes; ++i) {
            const std::string_view prefix = text(attributes[5 * i + 1]);
            std::string name(prefix);
            if (!prefix.empty())
                name += ':';
            name += text(attributes[5 * i]);
            byName.emplace(std::move(name), std::pair(1, i));
        }
        std::vector<std::pair<int, int>> plan;
        plan.reserve(byName.size());
        std::string key;
        for (std::string_view name : attributeNamesInFileOrder()) {
            key.assign(name);
            const auto found = byName.find(key);
            if (found == byName.end())
                break;
            plan.push_back(found->second);
        }
        if (plan.size() == std::size_t(nbNamespaces + nbAttributes)) {
            for (const auto &[kind, i] : plan) {
                if (kind == 0)
                    writeNamespace(namespaces[2 * i], namespaces[2 * i + 1]);
                else
                    writeAttribute(attributes + 5 * i);
            }
            return;
        }
    }
    for (int i = 0; i < nbNamespaces; ++i)
        writeNamespace(namespaces[2 * i], namespaces[2 * i + 1]);
    for (int i = 0; i < nbAttributes; ++i)
        writeAttribute(attributes + 5 * i);
}

void MarkupWriter::closeStartTag()
{
    if (m_startTagOpen) {
        m_result.text.append('>');
        m_startTagOpen = false;
    }
}

void MarkupWriter::flushPending()
{
    switch (m_pending) {
    case Pending::None:
    case Pending::BlankText: // whitespace-only text is not kept
        break;
    case Pending::Text:
        break; // already written as it arrived
    case Pending::CData:
        m_result.text.append("]]>", 3);
        break;
    }
    m_blank.clear();
    m_pending = Pending::None;
}

void MarkupWriter::startElement(void *ctx, const xmlChar *localname, const xmlChar *prefix, const xmlChar *,
                                int nbNamespaces, const xmlChar **namespaces, int nbAttributes, int,
                                const xmlChar **attributes)
{
    MarkupWriter *w = self(ctx);
    w->guarded([&] {
        if (w->m_depth == 0) {
            if (w->m_result.hasRoot)
                return; // the parser reports a second root itself
            w->m_result.hasRoot = true;
        }
        w->flushPending();
        w->closeStartTag();
        MarkupText &out = w->m_result.text;
        out.append('<');
        w->writeName(prefix, localname);
        w->writeAttributes(nbNamespaces, namespaces, nbAttributes, attributes);
        w->m_startTagOpen = true;
        ++w->m_depth;
    });
}

void MarkupWriter::endElement(void *ctx, const xmlChar *localname, const xmlChar *prefix, const xmlChar *)
{
    MarkupWriter *w = self(ctx);
    w->guarded([&] {
        if (w->m_depth == 0)
            return;
        w->flushPending();
        if (w->m_startTagOpen) {
            // No child node: the element ends its start tag, whatever form the file used.
            w->m_result.text.append("/>", 2);
            w->m_startTagOpen = false;
        } else {
            w->m_result.text.append("</", 2);
            w->writeName(prefix, localname);
            w->m_result.text.append('>');
        }
        --w->m_depth;
    });
}

void MarkupWriter::characters(void *ctx, const xmlChar *ch, int len)
{
    MarkupWriter *w = self(ctx);
    w->guarded([&] {
        if (w->m_depth == 0 || len <= 0)
            return;
        const char *text = reinterpret_cast<const char *>(ch);
        if (w->m_pending == Pending::CData)
            w->flushPending();
        if (w->m_pending == Pending::Text) {
            w->writeEscaped(text, std::size_t(len), Escaping::Text);
            return;
        }
        const bool blank
            = std::all_of(text, text + len, [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; });
        if (blank) {
            // Kept aside until it is clear whether the text node is blank as a whole.
            w->m_blank.append(text, std::size_t(len));
            w->m_pending = Pending::BlankText;
            return;
        }
        w->closeStartTag();
        w->writeEscaped(w->m_blank.data(), w->m_blank.size(), Escaping::Text);
        w->m_blank.clear();
        w->writeEscaped(text, std::size_t(len), Escaping::Text);
        w->m_pending = Pending::Text;
    });
}

void MarkupWriter::cdataBlock(void *ctx, const xmlChar *value, int len)
{
    MarkupWriter *w = self(ctx);
    w->guarded([&] {
        if (w->m_depth == 0)
            return;
        if (w->m_pending != Pending::CData) {
            w->flushPending();
            w->closeStartTag();
            w->m_result.text.append("<![CDATA[", 9);
            w->m_pending = Pending::CData;
        }
        w->m_result.text.append(reinterpret_cast<const char *>(value), std::size_t(std::max(len, 0)));
    });
}

void MarkupWriter::comment(void *ctx, const xmlChar *value)
{
    MarkupWriter *w = self(ctx);
    w->guarded([&] {
        if (w->m_depth == 0)
            return; // outside the root element
        w->flushPending();
        w->closeStartTag();
        w->m_result.text.append("<!--", 4);
        const char *text = value ? reinterpret_cast<const char *>(value) : "";
        w->m_result.text.append(text, std::strlen(text));
        w->m_result.text.append("-->", 3);
    });
}

void MarkupWriter::processingInstruction(void *ctx, const xmlChar *target, const xmlChar *data)
{
    MarkupWriter *w = self(ctx);
    w->guarded([&] {
        if (w->m_depth == 0)
            return;
        w->flushPending();
        w->closeStartTag();
        w->m_result.text.append("<?", 2);
        w->writeName(nullptr, target);
        if (data && *data) {
            w->m_result.text.append(' ');
            w->m_result.text.append(reinterpret_cast<const char *>(data),
                                    std::strlen(reinterpret_cast<const char *>(data)));
        }
        w->m_result.text.append("?>", 2);
    });
}

void MarkupWriter::structuredError(void *ctx, libxml::ReportedError error)
{
    MarkupWriter *w = self(ctx);
    if (!error)
        return;
    if (error->code == libxml::kEncodingMismatch && error->str1) {
        // Later releases keep to the byte-order mark and only warn; the file
        // is refused all the same, so that every release treats it alike.
        try {
            w->fail(contradictionReason(error->str1), 1);
            w->m_position = -1;
        } catch (...) {
            w->m_failed = true;
            xmlStopParser(w->m_ctxt);
        }
        return;
    }
    if (error->level < XML_ERR_ERROR)
        return; // warnings do not make a document unusable
    try {
        w->checkDeclarationAgainstMark();
        ParserFault fault;
        fault.code = error->code;
        fault.name1 = nameText(error->str1);
        fault.name2 = nameText(error->str2);
        fault.number = error->int1;
        fault.atEndOfFile = w->failedAtEndOfFile();
        fault.afterAmpersand = w->failedAfterAmpersand();
        w->fail(loadErrorReason(fault), error->line > 0 ? error->line : w->currentLine());
    } catch (...) {
        w->m_failed = true;
        if (w->m_ctxt)
            xmlStopParser(w->m_ctxt);
    }
}

// True when the parser gave up on the last, unfinished piece of the file: the
// whole file has been read and no more than a short tail without a closing
// ">" is left behind the failure. That is what a file cut off looks like.
bool MarkupWriter::failedAtEndOfFile() const
{
    const libxml::InputView input = libxml::currentInput(m_ctxt);
    if (!m_sourceEnded || !input.valid())
        return false;
    return input.end - input.cur < 64 && std::find(input.cur, input.end, '>') == input.end;
}

bool MarkupWriter::failedAfterAmpersand() const
{
    const libxml::InputView input = libxml::currentInput(m_ctxt);
    return input.valid() && input.cur > input.base && input.cur[-1] == '&';
}

RootMarkup MarkupWriter::run()
{
    initialiseLibxml();

    xmlSAXHandler sax;
    std::memset(&sax, 0, sizeof sax);
    sax.initialized = XML_SAX2_MAGIC;
    sax.internalSubset = internalSubset;
    sax.startElementNs = startElement;
    sax.endElementNs = endElement;
    sax.characters = characters;
    sax.ignorableWhitespace = characters;
    sax.cdataBlock = cdataBlock;
    sax.comment = comment;
    sax.processingInstruction = processingInstruction;
    sax.serror = structuredError;

    std::unique_ptr<xmlParserCtxt, ParserContextDeleter> ctxt(
        xmlCreateIOParserCtxt(&sax, this, readCallback, nullptr, this, XML_CHAR_ENCODING_NONE));
    if (!ctxt)
        throw LoadError(QStringLiteral("Nicht genügend Arbeitsspeicher für dieses Dokument"), 0, {});
    m_ctxt = ctxt.get();
    // Never XML_PARSE_NOENT, DTDLOAD, DTDVALID, XINCLUDE or HUGE: the parser's
    // size and depth limits stay in force.
    xmlCtxtUseOptions(m_ctxt, XML_PARSE_NONET);

    const int status = xmlParseDocument(m_ctxt);
    if (m_drainError) {
        m_ctxt = nullptr;
        ctxt.reset();
        std::rethrow_exception(m_drainError);
    }
    checkDeclarationAgainstMark();
    reportNulCharacter();
    if (!m_failed && !m_readError.isEmpty())
        fail(QStringLiteral("Die Datei kann nicht gelesen werden: %1").arg(m_readError), currentLine());
    if (!m_failed && status != 0)
        fail(QStringLiteral("Die Datei ist nicht in der angegebenen Zeichenkodierung geschrieben"), currentLine());
    if (m_failed) {
        m_ctxt = nullptr;
        ctxt.reset();
        throwLoadError();
    }
    m_ctxt = nullptr;
    ctxt.reset();
    m_result.text.flush();
    return std::move(m_result);
}

// libxml2 lets an encoding declaration override the byte-order mark and then
// misreads the file; such a file is refused instead, wherever the
// declaration ends. Called from every callback until the parser has read it.
void MarkupWriter::checkDeclarationAgainstMark()
{
    if (m_declarationChecked || m_failed || m_mark == ByteOrderMark::None)
        return;
    const char *declared = libxml::declaredEncoding(m_ctxt);
    if (!declared)
        return;
    m_declarationChecked = true;
    if (!declarationFitsMark(m_mark, declared)) {
        fail(contradictionReason(declared), 1);
        m_position = -1;
    }
}

// A NUL character ends the parser's input early: whatever the parser made of
// the rest, the NUL is the fault, unless the parser failed on an earlier line.
void MarkupWriter::reportNulCharacter()
{
    const qint64 nul = m_nul.firstNul();
    if (nul < 0)
        return;
    const int line = sourceLineOfByte(m_source, nul, m_nul.unitBytes(), m_nul.bigEndian());
    if (m_failed && m_line < line)
        return;
    m_failed = true;
    m_reason = QStringLiteral("Die Datei enthält ein Nullzeichen (NUL)");
    m_line = line;
    m_position = -1;
}

void MarkupWriter::throwLoadError()
{
    int line = m_line;
    if (m_faultOffset >= 0)
        line = sourceLineOfByte(m_source, m_faultOffset, 1, false);
    else if (m_position >= 0)
        line = sourceLineAtPosition(m_source, m_position, m_declaredEncoding, m_line);
    throw LoadError(m_reason, line, sourceLineExcerpt(m_source, line, m_declaredEncoding));
}

} // namespace

RootMarkup readRootMarkup(ByteSource &source)
{
    MarkupWriter writer(source);
    return writer.run();
}

bool streamRootMarkup(ByteSource &source, MarkupText::Drain drain)
{
    MarkupWriter writer(source, std::move(drain));
    return writer.run().hasRoot;
}

} // namespace xa
