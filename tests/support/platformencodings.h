#pragma once

// Whether libxml2's converters on this system can read an encoding at all,
// for tests whose input is in an encoding one platform may lack: Windows'
// converters have no UTF-7 and may lack EBCDIC code pages. Header-only, for
// the tests that link libxml2.

#include <QByteArray>

#include <libxml/encoding.h>
#include <libxml/tree.h>

namespace testsupport {

// True when a converter exists for encoding and reads the plain letters of
// a declaration ("EBCDIC": the converter libxml2 reads EBCDIC declarations
// with, and IBM037).
inline bool platformReadsEncoding(const QByteArray &encoding)
{
    xmlCharEncodingHandler *handler = encoding == "EBCDIC" ? xmlGetCharEncodingHandler(XML_CHAR_ENCODING_EBCDIC)
                                                           : xmlFindCharEncodingHandler(encoding.constData());
    if (!handler)
        return false;
    bool reads = true;
    if (encoding != "EBCDIC") {
        static constexpr char kDeclaration[] = "<?xml version=\"1.0\"?>";
        xmlBuffer *in = xmlBufferCreate();
        xmlBuffer *out = xmlBufferCreate();
        xmlBufferAdd(in, reinterpret_cast<const xmlChar *>(kDeclaration), int(sizeof kDeclaration - 1));
        xmlCharEncInFunc(handler, out, in);
        reads = xmlBufferLength(out) > 0;
        xmlBufferFree(in);
        xmlBufferFree(out);
    }
    xmlCharEncCloseFunc(handler);
    return reads && (encoding != "EBCDIC" || platformReadsEncoding("IBM037"));
}

} // namespace testsupport
