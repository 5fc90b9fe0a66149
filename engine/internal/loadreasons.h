#pragma once

// The German reason of a load error, chosen from what the XML parser reports.
// Internal to the engine.

#include <QString>

namespace xa {

// A fault the parser reported, reduced to what chooses the reason.
struct ParserFault
{
    int code = 0; // libxml2's error code (xmlParserErrors)
    QString name1; // the names it reports with the fault, e.g. the element
    QString name2;
    int number = 0; // the number it reports, e.g. the nesting depth
    bool atEndOfFile = false; // it gave up on the unfinished last piece of the file
    bool afterAmpersand = false; // the fault lies right behind a "&"
};

// The German reason for fault; never the parser's own English text.
QString loadErrorReason(const ParserFault &fault);

// A fault the engine finds itself while it reads the file for the parser.
enum class GateFault {
    UnsupportedEncoding, // no converter for the encoding; name: the encoding
    MarkContradicted, // the declared encoding does not fit the byte-order mark; name: the declared one
    WrongEncoding, // bytes the encoding cannot read, or a declaration it reads otherwise
    NoDocument, // a second byte-order mark where the document should begin
    DeclarationTooLong, // the XML declaration does not end where it reasonably should
    NulCharacter,
    TooManyAttributes, // more than kMaxAttributesPerTag in one start tag
    Unreadable, // name: the system's reason, if it gave one
    OutOfMemory,
};

// The German reason for fault, with name filled in where the reason names one.
QString gateFaultReason(GateFault fault, const QString &name = {});

} // namespace xa
