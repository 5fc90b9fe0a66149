// Drives one of libxml2's converters over a file piece by piece.

#include "decode/textdecoder.h"

#include <string>

#if defined(LIBXML_ICU_ENABLED) && LIBXML_VERSION >= 21200
#include <iconv.h>
#endif

namespace xa {

namespace {

// Codes of xmlCharEncInFunc that every release shares (XML_ENC_ERR_* in 2.12 and later).
constexpr int kInputError = -2;
constexpr int kInternalError = -1;

// No encoding leaves more bytes of one character unfinished (UTF-8 and
// GB18030 four, an ISO 2022 escape sequence with a character behind it six).
constexpr int kLongestSequence = 32;

// Upper case without "-" and "_": "hz-gb-2312" and "HZGB2312" compare equal.
QByteArray normalisedName(const QByteArray &name)
{
    QByteArray result;
    for (const char c : name) {
        if (c != '-' && c != '_')
            result += (c >= 'a' && c <= 'z') ? char(c - 'a' + 'A') : c;
    }
    return result;
}

// Encodings that a platform's converter reads wrongly piece by piece while
// another platform has none for them: refused everywhere, so that a file
// gets the same verdict on every system. HZ switches between ASCII and GB
// 2312 with "~{" and "~}"; Windows' converter for it (code page 52936)
// forgets the switch between two calls.
bool refusedEverywhere(const Conversion &conversion)
{
    if (conversion.kind != Conversion::Kind::Named)
        return false;
    const QByteArray name = normalisedName(conversion.name);
    return name == "HZ" || name == "HZGB2312";
}

#if defined(LIBXML_ICU_ENABLED) && LIBXML_VERSION >= 21200
// Whether the system's iconv, which newer releases try before ICU, knows name.
bool iconvKnows(const char *name)
{
    const iconv_t cd = iconv_open("UTF-8", name);
    if (cd == iconv_t(-1))
        return false;
    iconv_close(cd);
    return true;
}
#endif

// True when libxml2 converts with ICU. Up to 2.11 it calls ICU afresh for
// every piece as if it were the last, which forgets the state of stateful
// encodings (HZ turns into ASCII letters), loses a character cut by the end
// of a piece (CESU-8), and swallows bytes it cannot read without an error
// that reaches the caller; later releases keep the state but still report
// no error for such bytes once they have converted some before them. Only
// system builds of libxml2 use ICU, for the encodings their iconv lacks.
bool convertsWithIcu([[maybe_unused]] xmlCharEncodingHandler *handler, [[maybe_unused]] const Conversion &conversion)
{
#if !defined(LIBXML_ICU_ENABLED)
    return false;
#elif LIBXML_VERSION < 21200
    return handler->uconv_in != nullptr;
#else
    // The kind of converter is no longer public: what neither libxml2 itself
    // nor iconv reads goes to ICU.
    const QByteArray name = conversion.kind == Conversion::Kind::Named
        ? conversion.name
        : QByteArray(xmlGetCharEncodingName(conversion.detected));
    switch (xmlParseCharEncoding(name.constData())) {
    case XML_CHAR_ENCODING_UTF8:
    case XML_CHAR_ENCODING_UTF16LE:
    case XML_CHAR_ENCODING_UTF16BE:
    case XML_CHAR_ENCODING_8859_1:
    case XML_CHAR_ENCODING_ASCII:
        return false;
    default:
        return !iconvKnows(name.constData());
    }
#endif
}

} // namespace

bool TextDecoder::open(const Conversion &conversion)
{
    close();
    switch (conversion.kind) {
    case Conversion::Kind::Detected:
        m_handler = xmlGetCharEncodingHandler(conversion.detected);
        break;
    case Conversion::Kind::Named:
        m_handler = xmlFindCharEncodingHandler(conversion.name.constData());
        break;
    case Conversion::Kind::Utf8:
    case Conversion::Kind::Unreadable:
        break;
    }
    if (!m_handler)
        return false;
    if (refusedEverywhere(conversion) || convertsWithIcu(m_handler, conversion)) {
        close();
        return false;
    }
    m_in = xmlBufferCreate();
    m_out = xmlBufferCreate();
    if (!m_in || !m_out) {
        close();
        return false;
    }
    return true;
}

void TextDecoder::close()
{
    if (m_handler)
        xmlCharEncCloseFunc(m_handler);
    if (m_in)
        xmlBufferFree(m_in);
    if (m_out)
        xmlBufferFree(m_out);
    m_handler = nullptr;
    m_in = m_out = nullptr;
    m_taken = 0;
}

bool TextDecoder::feed(const char *data, qsizetype size)
{
    return size <= 0 || xmlBufferAdd(m_in, reinterpret_cast<const xmlChar *>(data), int(size)) == 0;
}

TextDecoder::Result TextDecoder::convert()
{
    while (xmlBufferLength(m_in) > 0) {
        const int before = xmlBufferLength(m_in);
        // Converts up to the first byte it cannot read; on a later call that
        // byte is first and nothing is converted. An unfinished sequence at
        // the end stays in the input, whatever the release reports for it.
        // An error counts even where input was taken: what was converted
        // before it is in the output, the rest is not to be trusted.
        const int result = xmlCharEncInFunc(m_handler, m_out, m_in);
        if (result == kInputError || result == kInternalError)
            return Result::Invalid;
        if (result < 0)
            return Result::NoMemory;
        if (xmlBufferLength(m_in) < before)
            continue;
        return xmlBufferLength(m_in) > kLongestSequence ? Result::Stalled : Result::Incomplete;
    }
    return Result::Done;
}

bool TextDecoder::replaceInvalidByte()
{
    if (const int left = xmlBufferLength(m_in); left > 0) {
        // Rare (a reading for an excerpt) and small: copied rather than
        // shrunk in place, which newer releases no longer offer.
        const std::string rest(reinterpret_cast<const char *>(xmlBufferContent(m_in)) + 1, std::size_t(left - 1));
        xmlBufferEmpty(m_in);
        if (!feed(rest.data(), qsizetype(rest.size())))
            return false;
    }
    return xmlBufferAdd(m_out, reinterpret_cast<const xmlChar *>("\xEF\xBF\xBD"), 3) == 0;
}

qsizetype TextDecoder::pendingInput() const
{
    return m_in ? xmlBufferLength(m_in) : 0;
}

const char *TextDecoder::output() const
{
    return reinterpret_cast<const char *>(xmlBufferContent(m_out)) + m_taken;
}

qsizetype TextDecoder::outputSize() const
{
    return m_out ? xmlBufferLength(m_out) - m_taken : 0;
}

void TextDecoder::take(qsizetype n)
{
    m_taken += n;
    if (outputSize() == 0) {
        xmlBufferEmpty(m_out);
        m_taken = 0;
    }
}

QByteArray decodeStart(const Conversion &conversion, QByteArrayView bytes)
{
    TextDecoder decoder;
    if (!decoder.open(conversion) || !decoder.feed(bytes.data(), bytes.size()))
        return {};
    decoder.convert();
    return QByteArray(decoder.output(), decoder.outputSize());
}

} // namespace xa
