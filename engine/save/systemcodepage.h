#pragma once

// The system's ANSI code page, for a listing saved in AnsiCodePage::System.
// Internal to the engine; one source a platform.

#include <QByteArray>
#include <QStringView>

namespace xa {

// text in the system's ANSI code page with the system's best-fit conversion
// and default character; outside Windows, Windows-1252 as encodeText writes it.
QByteArray encodeSystem(QStringView text);
// True when the system's code page holds Latin-1 text byte for byte outside
// the C1 controls, as Windows-1252 does; false outside Windows, where
// encodeSystem goes through encodeText.
bool systemCodePageIsWindows1252();

} // namespace xa
