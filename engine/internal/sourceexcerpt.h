#pragma once

// Where in the source a load error lies, and the start of that line.
// Internal to the engine.

#include "engine/internal/bytesource.h"

#include <QByteArray>
#include <QString>

namespace xa {

// Lines here are counted from 1 and ended by LF, CR LF or a lone CR, as XML
// reads them. The source is decoded as the parser decoded it: by the
// byte-order mark or the first bytes, else by declaredEncoding (empty: UTF-8).
// Each function reads source again from its start.

// The line in which the parser stopped: parserLine, the parser's own count
// of line feeds, unless a lone CR stands before its position (decoded UTF-8
// bytes from the start, -1 when unknown), which the parser does not count.
int sourceLineAtPosition(ByteSource &source, qint64 utf8Position, const QByteArray &declaredEncoding, int parserLine);

// The first 40 characters of line `line`; it also ends at a NUL character.
// Empty when line is 0 or the source cannot be read again.
QString sourceLineExcerpt(ByteSource &source, int line, const QByteArray &declaredEncoding);

// The line in which the byte at offset stands, in code units of unitBytes
// (1, or 2 for UTF-16 in the given byte order).
// 0 when the source cannot be read again.
int sourceLineOfByte(ByteSource &source, qint64 offset, int unitBytes, bool bigEndian);

} // namespace xa
