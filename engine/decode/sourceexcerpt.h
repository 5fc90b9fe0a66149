#pragma once

// Where in the file a load error lies, and the start of that line, read from
// the text as the parser decoded it. Internal to the engine.

#include "decode/bytesource.h"

#include <QString>

namespace xa {

// text: the decoded UTF-8 text of the file; each function reads it again from
// its start. Lines are counted from 1 and ended by LF, CR LF or a lone CR, as
// XML reads them.

// The line in which the parser stopped: parserLine, the parser's own count
// of line feeds, unless a lone CR, which the parser does not count, stands
// before position (bytes of text from its start).
int sourceLineAtPosition(ByteSource &text, qint64 position, int parserLine);

// The line in which the byte at offset stands; 0 when text cannot be read again.
int sourceLineOfOffset(ByteSource &text, qint64 offset);

// The first 40 characters of line `line`; it also ends at a NUL character.
// Empty when line is 0 or text cannot be read again.
QString sourceLineExcerpt(ByteSource &text, int line);

} // namespace xa
