#pragma once

// The system's own words for why a file operation failed, as the save's
// messages show them.

#include <QString>

namespace xa {

// The text for error, an errno value outside Windows and a system error code
// (GetLastError) on Windows, in the user's language.
QString systemReason(unsigned long error);

} // namespace xa
