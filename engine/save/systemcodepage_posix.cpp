// Outside Windows, the system's ANSI code page is Windows-1252.

#include "save/systemcodepage.h"

#include "engine/listingsave.h"

namespace xa {

AnsiCodePage systemAnsiCodePage()
{
    return AnsiCodePage::Windows1252;
}

QByteArray encodeSystem(QStringView text)
{
    return encodeText(text, AnsiCodePage::Windows1252);
}

bool systemCodePageIsWindows1252()
{
    return false;
}

} // namespace xa
