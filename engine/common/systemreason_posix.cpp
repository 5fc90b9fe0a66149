// The system's text for an errno value, in the user's language: the one
// source of the reasons that the load's and the save's messages show.

#include "common/systemreason.h"

#include <cstring>
#include <locale.h>

namespace xa {

QString systemReason(unsigned long error)
{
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
}

} // namespace xa
