// Runs the parse of an event file: the encoding gate feeds libxml2 UTF-8,
// the markup writer or a recorder takes its events, and whatever goes wrong
// on the way is thrown once, as a LoadError, after libxml2 has returned.

#include "import/rootmarkup.h"

#include "decode/encodinggate.h"
#include "decode/namelimits.h"
#include "decode/sourceexcerpt.h"
#include "engine/errors.h"
#include "import/libxmlcompat.h"
#include "import/loadreasons.h"
#include "import/parserevents.h"

#include <libxml/parser.h>
#include <libxml/xmlerror.h>

#include <algorithm>
#include <cstring>
#include <exception>
#include <memory>
#include <mutex>
#include <new>
#include <utility>

namespace xa {

namespace {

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

// A name the parser reports with a fault; it trims what it quotes.
QString nameText(const char *name)
{
    return name ? QString::fromUtf8(name).trimmed() : QString();
}

// Nothing thrown may cross libxml2's C frames: each callback runs through
// guarded(), which records a failure and stops the parser instead. Events is
// ParserEventWriter or ParserEventRecorder.
template<typename Events>
class ParseDriver
{
public:
    explicit ParseDriver(ByteSource &source) : m_gate(source) {}
    template<typename Drain>
    ParseDriver(ByteSource &source, const Drain &drain)
            : m_gate(source), m_events(Drain([this, drain](auto &&...piece) {
                  try {
                      drain(std::forward<decltype(piece)>(piece)...);
                  } catch (...) {
                      m_drainError = std::current_exception();
                      throw DrainStopped();
                  }
              }))
    {}

    // What Events::finish() gives.
    auto run();

private:
    // Unwinds from a failed drain to the callback that wrote the text.
    struct DrainStopped
    {};

    // The first fault the parser reports, or one of a callback.
    struct RecordedFault
    {
        bool found = false;
        LoadReason reason;
        int line = 0;
        qint64 position = -1; // decoded bytes before the parser's position; -1 when line is exact
    };

    static ParseDriver *self(void *ctx) { return static_cast<ParseDriver *>(ctx); }
    template<typename F>
    static void guarded(void *ctx, F &&f) noexcept;
    // The parser's faults are recorded after the gate's as well: the parser
    // meets them later than the gate, which reads ahead.
    bool failed() const { return m_stopped || m_parserFault.found; }
    void fail(const LoadReason &reason, int line);
    // Fails at the "<" of the start tag the parser has just read.
    void failAtTag(const LoadReason &reason);

    static int readCallback(void *ctx, char *buffer, int len);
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

    [[noreturn]] void throwLoadError();

    EncodingGate m_gate;
    Events m_events;
    NameLimits m_limits;
    xmlParserCtxt *m_ctxt = nullptr;
    RecordedFault m_parserFault;
    bool m_stopped = false; // by a failed drain
    std::exception_ptr m_drainError;
};

template<typename Events>
template<typename F>
void ParseDriver<Events>::guarded(void *ctx, F &&f) noexcept
{
    ParseDriver *d = self(ctx);
    if (d->failed())
        return;
    try {
        f(*d);
    } catch (const DrainStopped &) {
        d->m_stopped = true;
        xmlStopParser(d->m_ctxt);
    } catch (const std::bad_alloc &) {
        // A reason without names allocates nothing.
        d->fail({LoadFault::OutOfMemory}, libxml::currentLine(d->m_ctxt));
    } catch (...) {
        d->fail({LoadFault::Unreadable}, libxml::currentLine(d->m_ctxt));
    }
}

template<typename Events>
void ParseDriver<Events>::fail(const LoadReason &reason, int line)
{
    if (!m_parserFault.found) {
        m_parserFault.found = true;
        m_parserFault.line = line;
        m_parserFault.position = libxml::decodedPosition(m_ctxt);
        m_parserFault.reason = reason;
    }
    xmlStopParser(m_ctxt);
}

template<typename Events>
void ParseDriver<Events>::failAtTag(const LoadReason &reason)
{
    const libxml::InputView input = libxml::currentInput(m_ctxt);
    const qint64 position = libxml::decodedPosition(m_ctxt);
    int line = libxml::currentLine(m_ctxt);
    if (input.valid() && position >= 0) {
        // A "<" cannot stand inside an attribute value: the nearest one
        // before the parser's position opens the tag.
        const char *p = input.cur;
        while (p > input.base && *p != '<')
            --p;
        if (*p == '<') {
            line -= int(std::count(p, input.cur, '\n'));
            fail(reason, line);
            m_parserFault.position = position - (input.cur - p);
            return;
        }
    }
    fail(reason, line);
}

template<typename Events>
int ParseDriver<Events>::readCallback(void *ctx, char *buffer, int len)
{
    // The gate records its own faults and never throws.
    return int(self(ctx)->m_gate.read(buffer, len));
}

template<typename Events>
void ParseDriver<Events>::internalSubset(void *ctx, const xmlChar *, const xmlChar *, const xmlChar *)
{
    // Stopping here, before the internal subset is read, keeps every entity
    // declaration and external reference of the DTD from taking effect.
    guarded(ctx, [](ParseDriver &d) { d.fail({LoadFault::Doctype}, libxml::currentLine(d.m_ctxt)); });
}

template<typename Events>
void ParseDriver<Events>::startElement(void *ctx, const xmlChar *localname, const xmlChar *prefix, const xmlChar *,
                                       int nbNamespaces, const xmlChar **namespaces, int nbAttributes, int,
                                       const xmlChar **attributes)
{
    guarded(ctx, [&](ParseDriver &d) {
        if (!d.m_limits.startElement(nbNamespaces, libxml::dictionarySize(d.m_ctxt))) {
            d.failAtTag({d.m_limits.fault()});
            return;
        }
        d.m_events.startElement(localname, prefix, nbNamespaces, namespaces, nbAttributes, attributes,
                                libxml::currentInput(d.m_ctxt));
    });
}

template<typename Events>
void ParseDriver<Events>::endElement(void *ctx, const xmlChar *localname, const xmlChar *prefix, const xmlChar *)
{
    guarded(ctx, [&](ParseDriver &d) {
        d.m_limits.endElement();
        d.m_events.endElement(localname, prefix);
    });
}

template<typename Events>
void ParseDriver<Events>::characters(void *ctx, const xmlChar *ch, int len)
{
    guarded(ctx, [&](ParseDriver &d) { d.m_events.characters(ch, len, libxml::atMarkup(d.m_ctxt)); });
}

template<typename Events>
void ParseDriver<Events>::cdataBlock(void *ctx, const xmlChar *value, int len)
{
    guarded(ctx, [&](ParseDriver &d) { d.m_events.cdataBlock(value, len); });
}

template<typename Events>
void ParseDriver<Events>::comment(void *ctx, const xmlChar *value)
{
    guarded(ctx, [&](ParseDriver &d) { d.m_events.comment(value); });
}

template<typename Events>
void ParseDriver<Events>::processingInstruction(void *ctx, const xmlChar *target, const xmlChar *data)
{
    guarded(ctx, [&](ParseDriver &d) {
        if (!d.m_limits.names(libxml::dictionarySize(d.m_ctxt))) {
            d.fail({d.m_limits.fault()}, libxml::currentLine(d.m_ctxt));
            return;
        }
        d.m_events.processingInstruction(target, data);
    });
}

template<typename Events>
void ParseDriver<Events>::structuredError(void *ctx, libxml::ReportedError error)
{
    if (!error || error->level < XML_ERR_ERROR)
        return; // warnings do not make a document unusable
    guarded(ctx, [error](ParseDriver &d) {
        ParserFault reported;
        reported.code = error->code;
        reported.name1 = nameText(error->str1);
        reported.name2 = nameText(error->str2);
        reported.number = error->int1;
        reported.atEndOfFile = d.failedAtEndOfFile();
        reported.afterAmpersand = d.failedAfterAmpersand();
        d.fail(parserFaultReason(reported), error->line > 0 ? error->line : libxml::currentLine(d.m_ctxt));
    });
}

// True when the parser gave up on the last, unfinished piece of the file: the
// whole file has been read and no more than a short tail without a closing
// ">" is left behind the failure. That is what a file cut off looks like.
template<typename Events>
bool ParseDriver<Events>::failedAtEndOfFile() const
{
    const libxml::InputView input = libxml::currentInput(m_ctxt);
    if (!m_gate.ended() || !input.valid())
        return false;
    return input.end - input.cur < 64 && std::find(input.cur, input.end, '>') == input.end;
}

template<typename Events>
bool ParseDriver<Events>::failedAfterAmpersand() const
{
    const libxml::InputView input = libxml::currentInput(m_ctxt);
    return input.valid() && input.cur > input.base && input.cur[-1] == '&';
}

template<typename Events>
auto ParseDriver<Events>::run()
{
    initialiseLibxml();
    if (!m_gate.open())
        throwLoadError();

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

    // The gate hands over UTF-8 whatever the file's encoding: the parser
    // reads it as such and ignores the name in the declaration.
    std::unique_ptr<xmlParserCtxt, ParserContextDeleter> ctxt(
        xmlCreateIOParserCtxt(&sax, this, readCallback, nullptr, this, XML_CHAR_ENCODING_UTF8));
    if (!ctxt)
        throw OutOfMemoryError();
    m_ctxt = ctxt.get();
    // Never XML_PARSE_NOENT, DTDLOAD, DTDVALID, XINCLUDE or HUGE: the parser's
    // size and depth limits stay in force.
    xmlCtxtUseOptions(m_ctxt, XML_PARSE_NONET | XML_PARSE_IGNORE_ENC);

    const int status = xmlParseDocument(m_ctxt);
    if (!failed() && !m_gate.fault().found && status != 0)
        fail({LoadFault::WrongEncoding}, libxml::currentLine(m_ctxt));
    m_ctxt = nullptr;
    ctxt.reset();
    if (m_drainError)
        std::rethrow_exception(m_drainError);
    if (m_parserFault.found || m_gate.fault().found)
        throwLoadError();
    try {
        return m_events.finish(); // hands the last piece on
    } catch (const DrainStopped &) {
        std::rethrow_exception(m_drainError);
    }
}

// The fault that comes first in the file: the gate's, unless the parser failed
// on an earlier line (the parser reads a little ahead of what it has parsed,
// and after the gate's fault it only meets the end of its input). Line and
// excerpt come from the decoded text, which the gate reads once more.
template<typename Events>
void ParseDriver<Events>::throwLoadError()
{
    const GateFaultRecord gateFault = m_gate.fault();
    LoadReason reason;
    int line = 0;
    if (m_parserFault.found) {
        reason = m_parserFault.reason;
        line = m_parserFault.position >= 0 ? sourceLineAtPosition(m_gate, m_parserFault.position, m_parserFault.line)
                                           : m_parserFault.line;
    }
    if (gateFault.found) {
        const int gateLine = sourceLineOfOffset(m_gate, gateFault.offset);
        if (!m_parserFault.found || gateLine <= line) {
            reason = {gateFault.kind, gateFault.name, {}};
            line = gateLine;
        }
    }
    // Memory that ran out says nothing about the file.
    if (reason.fault == LoadFault::OutOfMemory)
        throw OutOfMemoryError();
    throw LoadError(reason, line, sourceLineExcerpt(m_gate, line));
}

} // namespace

RootMarkup readRootMarkup(ByteSource &source)
{
    ParseDriver<ParserEventWriter> driver(source);
    return driver.run();
}

bool streamRootMarkup(ByteSource &source, MarkupText::Drain drain)
{
    ParseDriver<ParserEventWriter> driver(source, drain);
    return driver.run().hasRoot;
}

void recordRootEvents(ByteSource &source, std::function<void(Piece &piece)> drain)
{
    ParseDriver<ParserEventRecorder> driver(source, drain);
    driver.run();
}

} // namespace xa
