// The system's text for an error number, in the user's language: the one
// source of the reasons that the load's and the save's messages show.

#include "common/systemreason.h"

#include "engine/messages.h"

#ifdef Q_OS_WIN
#include <qt_windows.h>
#else
#include <cstring>
#include <locale.h>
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
    // The language the environment names, whatever setlocale() the program
    // called, always in UTF-8; strerror_l, unlike strerror, may be called
    // from any thread.
    static const locale_t language = [] {
        const locale_t utf8 = ::newlocale(LC_ALL_MASK, "C.UTF-8", locale_t(nullptr));
        const locale_t user = utf8 ? ::newlocale(LC_MESSAGES_MASK, "", utf8) : locale_t(nullptr);
        return user ? user : utf8;
    }();
    if (!language)
        return QString::fromLocal8Bit(std::strerror(int(error)));
    return QString::fromUtf8(::strerror_l(int(error), language));
#endif
}

} // namespace xa
