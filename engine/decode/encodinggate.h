#pragma once

// The gate between an event file and the parser: it reads the file in the
// encoding it finds, hands the parser UTF-8, and holds every guard on what it
// hands over (encoding, NUL, attributes per tag), all on the decoded
// characters, so that every encoding libxml2 reads is treated alike. Internal
// to the engine.

#include "decode/attributelimit.h"
#include "decode/bytesource.h"
#include "decode/encodingchoice.h"
#include "decode/textdecoder.h"
#include "engine/errors.h"

#include <QByteArray>
#include <QString>

namespace xa {

// What a guard found; the first fault in the text is the one kept.
struct GateFaultRecord
{
    bool found = false;
    LoadFault kind = LoadFault::WrongEncoding;
    QString name; // what the reason quotes, e.g. the encoding
    qint64 offset = 0; // in the decoded UTF-8 text, the parser's own count
};

// A ByteSource of UTF-8 over the raw source. read() hands over the decoded
// text up to the first fault and then fails. rewind() starts a reading for
// lines and excerpts: the same text, without guards, an unreadable byte as
// U+FFFD.
class EncodingGate : public ByteSource
{
public:
    explicit EncodingGate(ByteSource &raw) : m_raw(raw) {}

    // Reads the start of the file and settles how it is read; false with
    // fault() set when it cannot be read.
    bool open();
    qint64 read(char *data, qint64 maxSize) override;
    bool rewind() override;
    QString errorString() const override { return m_raw.errorString(); }

    const GateFaultRecord &fault() const { return m_fault; }
    // True once the whole file has been handed over.
    bool ended() const { return m_ended; }

private:
    qint64 readDecoded(char *data, qint64 maxSize);
    bool decodeMore();
    qint64 readRaw(char *data, qint64 maxSize);
    qint64 guard(const char *data, qint64 size);
    void record(LoadFault kind, qint64 offset, const QString &name = {});
    bool skipMark();

    ByteSource &m_raw;
    EncodingChoice m_choice;
    Conversion m_conversion; // how the text is read now
    TextDecoder m_decoder; // unless m_conversion is UTF-8
    bool m_guarded = true; // false for a reading after rewind()

    QByteArray m_head; // read to choose the encoding, handed over first
    qsizetype m_headPosition = 0;
    bool m_rawEnded = false;
    bool m_ended = false;

    qint64 m_handed = 0; // UTF-8 bytes handed over
    qint64 m_markMatched = 0; // of a byte-order mark at the start of the text
    AttributeLimit m_attributes;
    GateFaultRecord m_fault;
    GateFaultRecord m_decodeFault; // found ahead, in effect once the text before it is handed over
};

} // namespace xa
