// Drives one of libxml2's converters over a file piece by piece.

#include "engine/internal/textdecoder.h"

#include <string>

namespace xa {

namespace {

// Codes of xmlCharEncInFunc that every release shares (XML_ENC_ERR_* in 2.12 and later).
constexpr int kInputError = -2;
constexpr int kInternalError = -1;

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
        const int result = xmlCharEncInFunc(m_handler, m_out, m_in);
        if (xmlBufferLength(m_in) < before)
            continue;
        if (result == kInputError || result == kInternalError)
            return Result::Invalid;
        if (result < 0)
            return Result::NoMemory;
        return Result::Incomplete;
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
