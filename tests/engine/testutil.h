#pragma once

// Small helpers shared by the engine tests.

#include "listing.h"

#include <QFile>
#include <QStringList>
#include <QTest>

namespace testutil {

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

inline QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

inline void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(bytes), bytes.size());
}

} // namespace testutil
