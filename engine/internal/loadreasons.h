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

} // namespace xa
