#pragma once

// Reading an event file into the markup text of its root element. Internal to
// the engine: libxml2 stays behind this header.

#include "decode/bytesource.h"
#include "import/markuptext.h"
#include "import/piecequeue.h"

#include <functional>

namespace xa {

// Parses the whole source (no validation, no external resources, no document
// type declaration, whitespace-only text dropped) and returns the markup text
// of its root element. Throws LoadError with the German reason, "Zeile: N" and
// the start of that source line when the bytes are not a well-formed document.
RootMarkup readRootMarkup(ByteSource &source);

// The same parse, handing the markup text to drain piece by piece while it
// goes on, so that it is never held whole; returns whether the file has a
// root element. An exception of drain stops the parse and comes out of here.
bool streamRootMarkup(ByteSource &source, MarkupText::Drain drain);

// The same parse, handing a compact record of its events to drain piece by
// piece instead of the text, for ParserEventReplay to write elsewhere: the
// parse does no more than it must.
void recordRootEvents(ByteSource &source, std::function<void(Piece &piece)> drain);

} // namespace xa
