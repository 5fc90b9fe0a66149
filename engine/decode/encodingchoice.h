#pragma once

// How the bytes of an event file are to be read: the encoding found as XML
// 1.0 (Appendix F) and libxml2 find it, from the byte-order mark, else the
// first four bytes, then the name in the XML declaration read in that first
// encoding. Internal to the engine.

#include "decode/textdecoder.h"
#include "engine/errors.h"

#include <QByteArrayView>
#include <QString>

namespace xa {

// The most bytes looked at for the XML declaration; one that goes on beyond
// is refused rather than read in a guessed encoding.
inline constexpr qsizetype kMaxDeclarationBytes = 64 * 1024;

struct EncodingChoice
{
    enum class Status {
        NeedMore, // the start seen so far does not tell yet
        Chosen,
        Refused,
    };
    Status status = Status::NeedMore;
    int markBytes = 0; // the byte-order mark, which every reading skips
    Conversion conversion; // Chosen: how the file is read
    Conversion initial; // how its start was read to find the declaration
    // Refused: why, with the name the reason quotes, at a UTF-8 offset in
    // the text that initial reads.
    LoadFault fault = LoadFault::WrongEncoding;
    QString faultName;
    qint64 faultOffset = 0;
};

// Chooses from head, the first bytes of a file; atEnd: the file has no more.
// Asks for more while the declaration is unfinished, until
// kMaxDeclarationBytes.
EncodingChoice chooseEncoding(QByteArrayView head, bool atEnd);

} // namespace xa
