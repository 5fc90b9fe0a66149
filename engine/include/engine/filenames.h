#pragma once

// File names as the system gives them. Outside Windows a name is bytes; Qt
// decodes them as UTF-8 and turns each byte that is not UTF-8 into U+FFFD, so
// such a name could be neither read nor created, and two names could land on
// one file. Here such a byte b is kept as the lone surrogate U+DC00 + b,
// which no decoded text holds, and the system gets the byte back. Windows
// names are UTF-16 and keep no bytes.

#include <QByteArray>
#include <QString>
#include <QStringView>

namespace xa {

// The name for the bytes the system gave, e.g. a program argument.
QString fileNameFromBytes(const QByteArray &bytes);

// The bytes to give the system for name (outside Windows).
QByteArray fileNameBytes(QStringView name);

// The byte that name[i] keeps, or -1 when it keeps none.
int keptByteAt(QStringView name, qsizetype i);

} // namespace xa
