#pragma once

// Text in an encoding other than UTF-8, turned into UTF-8 by libxml2's own
// converters, so that the engine reads exactly the characters the parser
// would have read. Internal to the engine.

#include <libxml/encoding.h>
#include <libxml/tree.h>

#include <QByteArray>
#include <QtGlobal>

namespace xa {

// Which converter reads a file: none (the bytes are UTF-8 already), the one
// libxml2 picks for an encoding it detects by itself, or one by name.
struct Conversion
{
    enum class Kind { Utf8, Detected, Named, Unreadable };
    Kind kind = Kind::Utf8;
    xmlCharEncoding detected = XML_CHAR_ENCODING_NONE;
    QByteArray name;

    static Conversion utf8() { return {}; }
    static Conversion of(xmlCharEncoding encoding) { return {Kind::Detected, encoding, {}}; }
    static Conversion named(const QByteArray &name) { return {Kind::Named, XML_CHAR_ENCODING_NONE, name}; }
    // Nothing of the file can be read (an encoding refused before any decoding).
    static Conversion none() { return {Kind::Unreadable, XML_CHAR_ENCODING_NONE, {}}; }
};

// One converter with its input and output, fed piece by piece: a sequence
// cut at the end of one piece is completed by the next.
class TextDecoder
{
public:
    TextDecoder() = default;
    ~TextDecoder() { close(); }
    TextDecoder(const TextDecoder &) = delete;
    TextDecoder &operator=(const TextDecoder &) = delete;

    // Opens a fresh converter for conversion (Kind::Detected or Kind::Named);
    // false when libxml2 has none for it that reads a file piece by piece
    // right, or memory runs out.
    bool open(const Conversion &conversion);
    void close();

    // Takes the next bytes; false when memory runs out.
    bool feed(const char *data, qsizetype size);

    enum class Result {
        Done, // everything fed has been converted
        Incomplete, // the bytes left are the start of a sequence that needs more
        Invalid, // the next byte left cannot be read in this encoding, or the converter reported an error
        // Nothing converted, no error reported, and more bytes left than any
        // sequence of an encoding needs: a byte the converter cannot read
        // and does not report (libxml2's ASCII), or a converter that cannot
        // read the encoding at all.
        Stalled,
        NoMemory,
    };
    // Converts as much of what was fed as it can, up to a byte it cannot read.
    Result convert();
    // Puts U+FFFD in place of the byte that convert() stopped at, as a
    // reading that goes on past such bytes shows them; false when memory runs out.
    bool replaceInvalidByte();
    // Bytes fed and not yet converted.
    qsizetype pendingInput() const;

    // The UTF-8 made and not yet taken.
    const char *output() const;
    qsizetype outputSize() const;
    // Marks n bytes of output() as taken.
    void take(qsizetype n);

private:
    xmlCharEncodingHandler *m_handler = nullptr;
    xmlBuffer *m_in = nullptr;
    xmlBuffer *m_out = nullptr;
    qsizetype m_taken = 0; // of m_out
};

// The whole of bytes in UTF-8, as far as conversion reads them before a byte
// it cannot read or an unfinished sequence; empty when there is no converter.
QByteArray decodeStart(const Conversion &conversion, QByteArrayView bytes);

} // namespace xa
