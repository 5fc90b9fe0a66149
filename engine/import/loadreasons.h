#pragma once

// The load fault of what the XML parser reports. Internal to the engine.

#include "engine/errors.h"

#include <QString>

namespace xa {

// A fault the parser reported, reduced to what chooses the load fault.
struct ParserFault
{
    int code = 0; // libxml2's error code (xmlParserErrors)
    QString name1; // the names it reports with the fault, e.g. the element
    QString name2;
    int number = 0; // the number it reports, e.g. the nesting depth
    bool atEndOfFile = false; // it gave up on the unfinished last piece of the file
    bool afterAmpersand = false; // the fault lies right behind a "&"
};

// The load fault for what the parser reported, with the names its text quotes.
LoadReason parserFaultReason(const ParserFault &fault);

} // namespace xa
