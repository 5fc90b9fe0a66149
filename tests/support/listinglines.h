#pragma once

// A listing's lines as a string list and back, for the engine tests.

#include "engine/listing.h"

#include <QStringList>

namespace testsupport {

inline QStringList contents(const xa::Listing &listing)
{
    QStringList lines;
    for (qsizetype i = 0; i < listing.count(); ++i)
        lines << listing.at(i);
    return lines;
}

inline void fill(xa::Listing &listing, const QStringList &lines)
{
    for (const QString &line : lines)
        listing.append(line);
}

} // namespace testsupport
