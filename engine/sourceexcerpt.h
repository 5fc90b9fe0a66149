#pragma once

// The start of a source line, for the load error. Internal to the engine.

#include "bytesource.h"

#include <QByteArray>
#include <QString>

namespace xa {

// The first 40 characters of line `line` of source (counted from 1, lines
// ended by LF as the parser counts them; a lone CR ends the excerpt), decoded
// as the parser decoded them: by the byte-order mark or the first bytes, else
// by declaredEncoding (empty: UTF-8). Reads source again from its start;
// empty when line is 0 or the source cannot be read again.
QString SourceLineExcerpt(ByteSource &source, int line, const QByteArray &declaredEncoding);

// The line, counted from 1, in which the byte at offset stands: one more
// than the line feeds before it, in code units of unitBytes (1, or 2 for
// UTF-16 in the given byte order). 0 when the source cannot be read again.
int SourceLineOfByte(ByteSource &source, qint64 offset, int unitBytes, bool bigEndian);

} // namespace xa
