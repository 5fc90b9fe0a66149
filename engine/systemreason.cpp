// The system's text for an error number, for the save's messages.

#include "engine/internal/systemreason.h"

#include "engine/messages.h"

#ifdef Q_OS_WIN
#include <qt_windows.h>
#else
#include <cstring>
#endif

namespace xa {

QString systemReason(unsigned long error)
{
#ifdef Q_OS_WIN
    wchar_t *buffer = nullptr;
    const DWORD size = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
        DWORD(error), MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT), reinterpret_cast<LPWSTR>(&buffer), 0, nullptr);
    QString reason = size ? QString::fromWCharArray(buffer, int(size)).trimmed() : QString();
    LocalFree(buffer);
    return reason.isEmpty() ? errorNumberReason(error) : reason;
#else
    // In the language setlocale() chose in main().
    return QString::fromLocal8Bit(std::strerror(int(error)));
#endif
}

} // namespace xa
