#pragma once

// Writes the markup text of the root element from the parser's SAX events:
// tags with their attributes in the order of the file, escaped text, comments,
// instructions and CDATA sections. It only writes; the parse and its faults
// are the caller's. Internal to the engine.

#include "engine/internal/libxmlcompat.h"
#include "engine/internal/markuptext.h"

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace xa {

class MarkupWriter
{
public:
    // The text is kept whole.
    MarkupWriter() = default;
    // The text goes to drain piece by piece; what drain throws comes out of
    // the call that wrote the piece.
    explicit MarkupWriter(MarkupText::Drain drain) { m_result.text = MarkupText(std::move(drain)); }

    // tag: the parser's input, which holds the start tag just read up to
    // its position, for the order of the attributes.
    void startElement(const xmlChar *localname, const xmlChar *prefix, int nbNamespaces, const xmlChar **namespaces,
                      int nbAttributes, const xmlChar **attributes, libxml::InputView tag);
    void endElement(const xmlChar *localname, const xmlChar *prefix);
    void characters(const xmlChar *ch, int len);
    void cdataBlock(const xmlChar *value, int len);
    void comment(const xmlChar *value);
    void processingInstruction(const xmlChar *target, const xmlChar *data);

    // Hands the rest of a streamed text on; the result, once the parse is over.
    RootMarkup finish();

private:
    void flushPending();
    void closeStartTag();
    void writeName(const xmlChar *prefix, const xmlChar *localname);
    enum class Escaping {
        Text,
        Attribute, // quotes, too
        AttributeValue, // quotes, too, and "&#38;" stands for "&"
    };
    void writeEscaped(const char *text, std::size_t size, Escaping escaping);
    void writeNamespace(const xmlChar *prefix, const xmlChar *uri);
    void writeAttribute(const xmlChar **attribute);
    void writeAttributes(int nbNamespaces, const xmlChar **namespaces, int nbAttributes, const xmlChar **attributes,
                         libxml::InputView tag);

    RootMarkup m_result;
    int m_depth = 0;
    bool m_startTagOpen = false;
    enum class Pending { None, BlankText, Text, CData } m_pending = Pending::None;
    std::string m_blank;
};

} // namespace xa
