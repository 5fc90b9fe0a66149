#pragma once

// The system's text for an error number, as Qt words it for its own file
// errors. Qt exports the function but keeps its declaration to itself in
// newer versions, so the engine declares it here, once.

#include <QString>

Q_CORE_EXPORT QString qt_error_string(int errorCode);
