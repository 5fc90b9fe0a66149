#pragma once

// Writes the markup text of the root element from the parse's events: tags
// with their attributes in the order given, escaped text, comments,
// instructions and CDATA sections. It only writes and knows nothing of the
// parser; the parse and its faults are the caller's. Internal to the engine.

#include "import/markuptext.h"

#include <string>
#include <string_view>

namespace xa {

class MarkupWriter
{
public:
    // The text is kept whole.
    MarkupWriter() = default;
    // The text goes to drain piece by piece; what drain throws comes out of
    // the call that wrote the piece.
    explicit MarkupWriter(MarkupText::Drain drain) { m_result.text = MarkupText(std::move(drain)); }

    // A start tag: its name, then its attributes one by one. Names are
    // qualified ("prefix:localname", "xmlns:prefix"). Outside the root element
    // (a second root) the tag and its attributes are left out.
    void startElement(std::string_view name);
    // Without entity substitution libxml2 hands "&" in a value over as the
    // character reference "&#38;", and in a namespace's name too, up to some
    // release, or as "&" itself: either is written "&amp;", so that every
    // release gives the same text.
    void attribute(std::string_view name, std::string_view value);
    void endElement(std::string_view name);
    // markupFollows: the parser stands at the "<" of the next markup, so the
    // text node ends with this piece.
    void characters(std::string_view text, bool markupFollows = false);
    void cdataBlock(std::string_view text);
    void comment(std::string_view text);
    void processingInstruction(std::string_view target, std::string_view data);

    // Hands the rest of a streamed text on; the result, once the parse is over.
    RootMarkup finish();

private:
    void flushPending();
    void closeStartTag();
    void write(std::string_view text) { m_result.text.append(text.data(), text.size()); }
    enum class Escaping {
        Text,
        AttributeValue, // quotes, too, and "&#38;" stands for "&"
    };
    void writeEscaped(std::string_view text, Escaping escaping);

    RootMarkup m_result;
    int m_depth = 0;
    bool m_startTagOpen = false;
    bool m_skippingTag = false; // the attributes of a start tag left out
    enum class Pending { None, BlankText, Text, CData } m_pending = Pending::None;
    std::string m_blank;
};

// True when text is only spaces, tabs and line ends: blank text, which the
// writer leaves out where markup follows it.
bool isBlank(std::string_view text);

} // namespace xa
