// Finds the encoding of an event file from its first bytes and its XML
// declaration, and whether the declaration may be believed.

#include "decode/encodingchoice.h"

#include <algorithm>
#include <cstring>

namespace xa {

namespace {

bool startsWith(QByteArrayView head, const char *bytes, qsizetype size)
{
    return head.size() >= size && std::memcmp(head.data(), bytes, std::size_t(size)) == 0;
}

// The byte order of a UTF-32 file: marks and "<" as XML 1.0 lists them.
bool looksLikeUtf32(QByteArrayView head)
{
    // Its marks begin like UTF-16's: tested first.
    for (const char *start : {"\xFF\xFE\0\0", "\0\0\xFE\xFF", "\0\0\0<", "<\0\0\0", "\0\0<\0", "\0<\0\0"}) {
        if (startsWith(head, start, 4))
            return true;
    }
    return false;
}

bool isBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

bool isLetter(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// EncName of XML 1.0: a letter, then letters, digits, ".", "_" and "-".
bool isEncodingName(QByteArrayView name)
{
    if (name.isEmpty() || !isLetter(name[0]))
        return false;
    return std::all_of(name.begin(), name.end(), [](char c) {
        return isLetter(c) || (c >= '0' && c <= '9') || c == '.' || c == '_' || c == '-';
    });
}

struct Declaration
{
    bool needsMore = false;
    QByteArray encoding; // empty when none is declared
    qsizetype encodingOffset = 0;
    qsizetype end = 0; // just behind the closing quote of the encoding's name
};

// Reads the encoding from the XML declaration at the start of text. A
// declaration that is not well-formed gives none: the parser refuses it.
Declaration scanDeclaration(QByteArrayView text)
{
    Declaration d;
    const QByteArrayView open("<?xml");
    if (text.size() <= open.size()) {
        d.needsMore = open.startsWith(text);
        return d;
    }
    if (!text.startsWith(open) || !isBlank(text[open.size()]))
        return d;
    qsizetype p = open.size();
    auto skipBlanks = [&] {
        while (p < text.size() && isBlank(text[p]))
            ++p;
        return p < text.size();
    };
    for (;;) {
        if (!skipBlanks()) {
            d.needsMore = true;
            return d;
        }
        const qsizetype nameStart = p;
        while (p < text.size() && isLetter(text[p]))
            ++p;
        const QByteArrayView name = text.sliced(nameStart, p - nameStart);
        if (name.isEmpty())
            return d; // "?>" or something the parser must judge
        if (!skipBlanks()) {
            d.needsMore = true;
            return d;
        }
        if (text[p++] != '=')
            return d;
        if (!skipBlanks()) {
            d.needsMore = true;
            return d;
        }
        const char quote = text[p++];
        if (quote != '"' && quote != '\'')
            return d;
        const qsizetype close = text.indexOf(quote, p);
        if (close < 0) {
            d.needsMore = true;
            return d;
        }
        if (name == "encoding") {
            const QByteArrayView value = text.sliced(p, close - p);
            if (isEncodingName(value)) {
                d.encoding = value.toByteArray();
                d.encodingOffset = p;
                d.end = close + 1;
            }
            return d;
        }
        p = close + 1;
    }
}

// The name in upper case without "-" and "_", so that "utf_16le" and
// "UTF-16LE" compare equal.
QByteArray normalised(QByteArrayView name)
{
    QByteArray result;
    for (const char c : name) {
        if (c != '-' && c != '_')
            result += (c >= 'a' && c <= 'z') ? char(c - 'a' + 'A') : c;
    }
    return result;
}

bool namesUtf8(QByteArrayView name)
{
    return name.compare("UTF-8", Qt::CaseInsensitive) == 0 || name.compare("UTF8", Qt::CaseInsensitive) == 0;
}

// True for the names of UTF-16 (and UCS-2, its subset) without a byte
// order or with the one the file's first bytes show.
bool namesUtf16(QByteArrayView name, bool bigEndian)
{
    const QByteArray n = normalised(name);
    for (const QByteArrayView base : {"UTF16", "UCS2", "ISO10646UCS2"}) {
        if (n == base || n == base.toByteArray() + (bigEndian ? "BE" : "LE"))
            return true;
    }
    return false;
}

EncodingChoice refused(EncodingChoice choice, LoadFault fault, const QString &name, qint64 offset)
{
    choice.status = EncodingChoice::Status::Refused;
    choice.fault = fault;
    choice.faultName = name;
    choice.faultOffset = offset;
    return choice;
}

EncodingChoice chosen(EncodingChoice choice, const Conversion &conversion)
{
    choice.status = EncodingChoice::Status::Chosen;
    choice.conversion = conversion;
    return choice;
}

} // namespace

EncodingChoice chooseEncoding(QByteArrayView head, bool atEnd)
{
    const bool headFull = head.size() >= kMaxDeclarationBytes;
    EncodingChoice choice;
    if (head.size() < 4 && !atEnd)
        return choice;
    if (looksLikeUtf32(head)) {
        // libxml2 2.9.14 takes UTF-32's mark for UTF-16's; no release reads it alike.
        choice.initial = Conversion::none();
        return refused(choice, LoadFault::UnsupportedEncoding, QStringLiteral("UTF-32"), 0);
    }

    enum class Family { Utf8, Utf16LE, Utf16BE, Ebcdic } family = Family::Utf8;
    bool mark = true;
    if (startsWith(head, "\xEF\xBB\xBF", 3)) {
        choice.markBytes = 3;
    } else if (startsWith(head, "\xFF\xFE", 2)) {
        choice.markBytes = 2;
        family = Family::Utf16LE;
    } else if (startsWith(head, "\xFE\xFF", 2)) {
        choice.markBytes = 2;
        family = Family::Utf16BE;
    } else {
        mark = false;
        if (startsWith(head, "<\0?\0", 4))
            family = Family::Utf16LE;
        else if (startsWith(head, "\0<\0?", 4))
            family = Family::Utf16BE;
        else if (startsWith(head, "\x4C\x6F\xA7\x94", 4)) // "<?xm" in EBCDIC
            family = Family::Ebcdic;
    }
    switch (family) {
    case Family::Utf8:
        choice.initial = Conversion::utf8();
        break;
    case Family::Utf16LE:
        choice.initial = Conversion::of(XML_CHAR_ENCODING_UTF16LE);
        break;
    case Family::Utf16BE:
        choice.initial = Conversion::of(XML_CHAR_ENCODING_UTF16BE);
        break;
    case Family::Ebcdic:
        // The declaration is read in EBCDIC-US, whose letters and signs
        // every EBCDIC code page shares, as libxml2 reads it.
        choice.initial = Conversion::of(XML_CHAR_ENCODING_EBCDIC);
        if (TextDecoder probe; !probe.open(choice.initial)) {
            choice.initial = Conversion::none();
            return refused(choice, LoadFault::UnsupportedEncoding, QStringLiteral("EBCDIC"), 0);
        }
        break;
    }

    const QByteArrayView body = head.sliced(choice.markBytes);
    const QByteArray text = family == Family::Utf8 ? body.toByteArray() : decodeStart(choice.initial, body);
    const Declaration declaration = scanDeclaration(text);
    if (declaration.needsMore && !atEnd) {
        if (!headFull)
            return choice;
        return refused(choice, LoadFault::DeclarationTooLong, {}, 0);
    }
    const QByteArray &name = declaration.encoding;
    const QString nameText = QString::fromLatin1(name);
    if (name.isEmpty())
        return chosen(choice, choice.initial);

    switch (family) {
    case Family::Utf16LE:
    case Family::Utf16BE:
        // The byte order is the file's; a name of UTF-16 only confirms it.
        if (namesUtf16(name, family == Family::Utf16BE))
            return chosen(choice, choice.initial);
        return refused(choice, mark ? LoadFault::MarkContradicted : LoadFault::WrongEncoding, nameText,
                       declaration.encodingOffset);
    case Family::Utf8:
        if (namesUtf8(name))
            return chosen(choice, Conversion::utf8());
        if (mark)
            return refused(choice, LoadFault::MarkContradicted, nameText, declaration.encodingOffset);
        break;
    case Family::Ebcdic:
        break;
    }
    const Conversion declared = Conversion::named(name);
    TextDecoder probe;
    if (!probe.open(declared))
        return refused(choice, LoadFault::UnsupportedEncoding, nameText, declaration.encodingOffset);
    if (!probe.feed(body.data(), body.size()))
        return refused(choice, LoadFault::OutOfMemory, {}, 0);
    // A converter that waits for more after the whole declaration, having
    // read nothing of it, cannot read the encoding on this system at all
    // (Windows' converters and UTF-7): no file in it can be read here.
    if (const TextDecoder::Result read = probe.convert();
        (read == TextDecoder::Result::Incomplete || read == TextDecoder::Result::Stalled) && probe.outputSize() == 0)
        return refused(choice, LoadFault::UnsupportedEncoding, nameText, declaration.encodingOffset);
    // The declared encoding must read the declaration as it was read to find
    // it: "UTF-16" or "IBM037" in a file of ASCII bytes does not.
    if (!QByteArrayView(probe.output(), probe.outputSize()).startsWith(QByteArrayView(text).first(declaration.end)))
        return refused(choice, LoadFault::WrongEncoding, nameText, declaration.encodingOffset);
    return chosen(choice, declared);
}

} // namespace xa
