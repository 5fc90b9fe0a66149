// The system's text for a Windows error code, in the user's language: the
// one source of the reasons that the load's and the save's messages show.

#include "common/systemreason.h"

#include "engine/messages.h"

#include <qt_windows.h>

namespace xa {

QString systemReason(unsigned long error)
{
    wchar_t *buffer = nullptr;
    const DWORD size = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
        DWORD(error), MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT), reinterpret_cast<LPWSTR>(&buffer), 0, nullptr);
    QString reason = size ? QString::fromWCharArray(buffer, int(size)).trimmed() : QString();
    LocalFree(buffer);
    return reason.isEmpty() ? errorNumberReason(error) : reason;
}

} // namespace xa
