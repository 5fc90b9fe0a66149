// File names between QString and the bytes the system takes, keeping bytes that
// are not UTF-8.

#include "engine/filenames.h"

#include <QFile>

namespace xa {

namespace {

// The length of the well-formed UTF-8 sequence at bytes[i], 0 if there is none.
int utf8SequenceLength(const QByteArray &bytes, qsizetype i)
{
    // Reading past the end gives 0, which lies outside every continuation range, so a sequence cut
    // off by the end of the bytes fails like a malformed one.
    const auto at = [&bytes](qsizetype k) { return k < bytes.size() ? static_cast<unsigned char>(bytes[k]) : 0; };
    const unsigned char lead = at(i);
    if (lead < 0x80)
        return 1;
    int length = 0;
    unsigned char low = 0x80; // the range of the second byte
    unsigned char high = 0xBF;
    // 0xC0 and 0xC1 could only begin overlong forms of ASCII; like stray continuation bytes they
    // reach the final branch and give 0.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0)
            low = 0xA0; // no overlong form
        if (lead == 0xED)
            high = 0x9F; // no surrogate
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0)
            low = 0x90;
        if (lead == 0xF4)
            high = 0x8F; // nothing above U+10FFFF
    } else {
        return 0;
    }
    for (int k = 1; k < length; ++k) {
        const unsigned char next = at(i + k);
        // Only the second byte has a narrowed range: ED A0 80 fails because A0 is above 9F.
        if (next < (k == 1 ? low : 0x80) || next > (k == 1 ? high : 0xBF))
            return 0;
    }
    return length;
}

bool keepsBytes(QStringView name)
{
    for (qsizetype i = 0; i < name.size(); ++i) {
        if (keptByteAt(name, i) >= 0)
            return true;
    }
    return false;
}

} // namespace

// A low surrogate from U+DC80 to U+DCFF without a high surrogate before it stands for one raw
// byte: U+DCE9 gives 0xE9. Behind a high surrogate it is half of an ordinary character. The index
// must lie inside name.
int keptByteAt(QStringView name, qsizetype i)
{
#ifdef Q_OS_WIN
    Q_UNUSED(name);
    Q_UNUSED(i);
    return -1;
#else
    const char16_t c = name[i].unicode();
    if (c < 0xDC80 || c > 0xDCFF || (i > 0 && name[i - 1].isHighSurrogate()))
        return -1;
    return c - 0xDC00;
#endif
}

QString fileNameFromBytes(const QByteArray &bytes)
{
    QString name = QFile::decodeName(bytes);
    // The decoded name is used only if it encodes back to the same bytes; otherwise the name is
    // rebuilt piece by piece.
    if (QFile::encodeName(name) == bytes)
        return name;
    name.clear();
    for (qsizetype i = 0; i < bytes.size();) {
        const int length = utf8SequenceLength(bytes, i);
        if (length == 0) {
            // ASCII has length 1, so a byte landing here is at least 0x80 and maps into the range
            // keptByteAt recognises.
            name += QChar(char16_t(0xDC00 + static_cast<unsigned char>(bytes[i])));
            ++i;
        } else {
            name += QString::fromUtf8(bytes.constData() + i, length);
            i += length;
        }
    }
    return name;
}

QByteArray fileNameBytes(QStringView name)
{
    if (!keepsBytes(name))
        return QFile::encodeName(name.toString());
    QByteArray bytes;
    qsizetype start = 0;
    // The extra pass at i == name.size() writes out the text behind the last kept byte. For "a",
    // U+DCE9, "b" the passes write "a" and E9, then "b".
    for (qsizetype i = 0; i <= name.size(); ++i) {
        const int kept = i < name.size() ? keptByteAt(name, i) : -1;
        if (i < name.size() && kept < 0)
            continue;
        bytes += name.sliced(start, i - start).toUtf8();
        if (kept >= 0)
            bytes += char(kept);
        start = i + 1;
    }
    return bytes;
}

} // namespace xa
