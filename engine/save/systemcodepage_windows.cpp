// The system's ANSI code page on Windows, through the system's own conversion.

#include "save/systemcodepage.h"

#include "engine/listingsave.h"

#include <qt_windows.h>

namespace xa {

AnsiCodePage systemAnsiCodePage()
{
    // Every other code page, 1252 included, goes through the system's own
    // conversion with its best-fit table.
    return GetACP() == CP_UTF8 ? AnsiCodePage::Utf8 : AnsiCodePage::System;
}

QByteArray encodeSystem(QStringView text)
{
    if (text.isEmpty())
        return {};
    // Default flags: the system's best-fit conversion with its default character.
    const int size = WideCharToMultiByte(CP_ACP, 0, reinterpret_cast<const wchar_t *>(text.utf16()), int(text.size()),
                                         nullptr, 0, nullptr, nullptr);
    QByteArray bytes(size, Qt::Uninitialized);
    WideCharToMultiByte(CP_ACP, 0, reinterpret_cast<const wchar_t *>(text.utf16()), int(text.size()), bytes.data(),
                        size, nullptr, nullptr);
    return bytes;
}

bool systemCodePageIsWindows1252()
{
    return GetACP() == 1252;
}

} // namespace xa
