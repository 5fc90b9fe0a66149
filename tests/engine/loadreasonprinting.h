#pragma once

// Shows load faults and reasons in a failed comparison by their German text,
// not only by the fault's number.

#include "engine/errors.h"

#include <QTest>

namespace xa {

inline char *toString(LoadFault fault)
{
    return QTest::toString(QStringLiteral("%1 (%2)").arg(int(fault)).arg(loadReasonText(fault)));
}

inline char *toString(const LoadReason &reason)
{
    return QTest::toString(QStringLiteral("%1 (%2)").arg(int(reason.fault)).arg(loadReasonText(reason)));
}

} // namespace xa
