#pragma once

// What differs between the libxml2 releases the engine supports (2.9.14 up to
// 2.15), in one place, so that the rest of the engine uses only what every
// release offers alike. Internal to the engine.

#include <libxml/SAX2.h>
#include <libxml/dict.h>
#include <libxml/parser.h>
#include <libxml/xmlerror.h>
#include <libxml/xmlversion.h>

#include <QtGlobal>

#include <cstddef>

namespace xa::libxml {

// 2.12 made the error handed to the structured error callback const.
#if LIBXML_VERSION >= 21200
using ReportedError = const xmlError *;
#else
using ReportedError = xmlError *;
#endif

// Error codes added after 2.9.14; their numbers never change.
inline constexpr int kResourceLimit = 114; // XML_ERR_RESOURCE_LIMIT
inline constexpr int kSystemError = 116; // XML_ERR_SYSTEM

// The line the parser is in, counted from 1 (line feeds only).
inline int currentLine(xmlParserCtxt *ctxt)
{
    return ctxt ? xmlSAX2GetLineNumber(ctxt) : 0;
}

// The decoded UTF-8 text the parser holds of the file: [base, end), with the
// parser at cur. Read from the input's public fields, which no release marks
// deprecated for the compiler; 2.15 documents cur as superseded by
// xmlCtxtGetInputWindow, but that shows only the current line, too little
// for a start tag that spans lines, and no release has an accessor for the
// whole buffer yet.
struct InputView
{
    const char *base = nullptr;
    const char *cur = nullptr;
    const char *end = nullptr;
    bool valid() const { return base && cur && end && base <= cur && cur <= end; }
};

inline InputView currentInput(xmlParserCtxt *ctxt)
{
    if (!ctxt || !ctxt->input)
        return {};
    return {reinterpret_cast<const char *>(ctxt->input->base), reinterpret_cast<const char *>(ctxt->input->cur),
            reinterpret_cast<const char *>(ctxt->input->end)};
}

// True when the parser stands at a "<": the text it has just handed over
// ends there, at markup. Asked for every text, so it reads no more than it must.
inline bool atMarkup(const xmlParserCtxt *ctxt)
{
    const xmlParserInput *input = ctxt->input;
    return input && input->cur && input->cur < input->end && *input->cur == '<';
}

// The decoded UTF-8 bytes before the parser's position, from the start of
// the document; -1 when unknown.
inline qint64 decodedPosition(xmlParserCtxt *ctxt)
{
#if LIBXML_VERSION >= 21500
    unsigned long position = 0;
    if (xmlCtxtGetInputPosition(ctxt, -1, nullptr, nullptr, nullptr, &position) != 0)
        return -1;
    return qint64(position);
#else
    const InputView input = currentInput(ctxt);
    if (!input.valid())
        return -1;
    return qint64(ctxt->input->consumed) + (input.cur - input.base);
#endif
}

// How many names the parser's dictionary holds: every distinct name it has
// read, each once. 2.14 added an accessor for the dictionary and 2.15 marks
// the field deprecated.
inline std::size_t dictionarySize(xmlParserCtxt *ctxt)
{
#if LIBXML_VERSION >= 21400
    xmlDict *dict = xmlCtxtGetDict(ctxt);
#else
    xmlDict *dict = ctxt->dict;
#endif
    const int size = dict ? xmlDictSize(dict) : 0;
    return size > 0 ? std::size_t(size) : 0;
}

} // namespace xa::libxml
