// Draws the program icon once and writes it as PNG and as ICO; the outputs
// are committed beside this file.
//
//   QT_QPA_PLATFORM=offscreen build/app/draw-icon app/resources            (writes xml-auswerter.png/.ico)
//   QT_QPA_PLATFORM=offscreen build/app/draw-icon app/resources big.png    (also an 8x enlarged preview)
//
// Motif: a sheet of listing lines with a railway turnout laid across its foot.

#include <QByteArray>
#include <QColor>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QtEndian>
#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {

constexpr int kSize = 40;

void drawSheet(QPainter &p)
{
    // Pixel-centred coordinates keep the 1 px outline sharp.
    QPainterPath sheet;
    sheet.moveTo(6.5, 1.5);
    sheet.lineTo(27.5, 1.5);
    sheet.lineTo(33.5, 7.5);
    sheet.lineTo(33.5, 38.5);
    sheet.lineTo(6.5, 38.5);
    sheet.closeSubpath();
    p.setPen(QPen(QColor(0x4a, 0x55, 0x62), 1.0));
    p.setBrush(QColor(0xfd, 0xfd, 0xfa));
    p.drawPath(sheet);

    QPainterPath ear;
    ear.moveTo(27.5, 1.5);
    ear.lineTo(27.5, 7.5);
    ear.lineTo(33.5, 7.5);
    ear.closeSubpath();
    p.setBrush(QColor(0xd4, 0xda, 0xe1));
    p.drawPath(ear);

    // Listing lines; the indented ones hint at nested groups.
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x2a, 0x62, 0xb0));
    const QRect lines[] = {
        {10, 5, 14, 2},
        {13, 9, 17, 2},
        {13, 13, 12, 2},
        {10, 17, 17, 2},
    };
    for (const QRect &r : lines)
        p.drawRect(r);
}

void drawTrack(QPainter &p)
{
    const QColor sleeper(0x8a, 0x55, 0x24);
    const QColor rail(0x3c, 0x44, 0x52);

    // Main track: rails at y 29 and 35, straight across the whole icon.
    // Branch: leaves at x 14 rising one pixel every two, the slope that
    // antialiases into an even staircase at this size.
    constexpr qreal kMainTop = 29, kMainBottom = 35, kGauge = 6.7, kLeave = 14;
    auto branchUpper = [&](qreal x) { return kMainTop - (x - kLeave) / 2; };
    auto branchLower = [&](qreal x) { return branchUpper(x) + kGauge; };

    // Sleepers square to the main track; in the turnout they are the long
    // timbers that carry both tracks.
    p.setPen(Qt::NoPen);
    p.setBrush(sleeper);
    for (int x = 1; x < kSize; x += 5) {
        qreal top = kMainTop - 2;
        if (x + 1 > kLeave)
            top = std::min(top, std::floor(branchUpper(x + 1) - 2));
        p.drawRect(QRectF(x, top, 2, kMainBottom + 2 - top));
    }

    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(rail, 2.0, Qt::SolidLine, Qt::FlatCap));
    p.drawLine(QPointF(0, kMainTop), QPointF(kSize, kMainTop));
    p.drawLine(QPointF(0, kMainBottom), QPointF(kSize, kMainBottom));

    // The branch's inner rail starts where it meets the main bottom rail.
    const qreal innerStart = kLeave + 2 * (kGauge - (kMainBottom - kMainTop));
    p.drawLine(QPointF(kLeave, kMainTop), QPointF(kSize, branchUpper(kSize)));
    p.drawLine(QPointF(innerStart, branchLower(innerStart)), QPointF(kSize, branchLower(kSize)));
}

QImage drawIcon()
{
    QImage img(kSize, kSize, QImage::Format_ARGB32);
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    drawSheet(p);
    drawTrack(p);
    p.end();
    return img;
}

void put16(QByteArray &b, quint16 v)
{
    char raw[2];
    qToLittleEndian(v, raw);
    b.append(raw, 2);
}

void put32(QByteArray &b, quint32 v)
{
    char raw[4];
    qToLittleEndian(v, raw);
    b.append(raw, 4);
}

// One 32-bit BMP entry (BITMAPINFOHEADER, BGRA rows bottom-up, then the
// 1-bit AND mask): the form every Windows version reads for small icons.
QByteArray icoFrom(const QImage &source)
{
    const QImage img = source.convertToFormat(QImage::Format_ARGB32);
    const int w = img.width();
    const int h = img.height();
    const int maskStride = ((w + 31) / 32) * 4;

    QByteArray dib;
    put32(dib, 40); // biSize
    put32(dib, w); // biWidth
    put32(dib, 2 * h); // biHeight: colour rows plus mask rows
    put16(dib, 1); // biPlanes
    put16(dib, 32); // biBitCount
    put32(dib, 0); // biCompression = BI_RGB
    put32(dib, 0); // biSizeImage (may be 0 for BI_RGB)
    put32(dib, 0); // biXPelsPerMeter
    put32(dib, 0); // biYPelsPerMeter
    put32(dib, 0); // biClrUsed
    put32(dib, 0); // biClrImportant

    for (int y = h - 1; y >= 0; --y) {
        const auto *row = reinterpret_cast<const QRgb *>(img.constScanLine(y));
        for (int x = 0; x < w; ++x) {
            const QRgb c = row[x];
            dib.append(char(qBlue(c)));
            dib.append(char(qGreen(c)));
            dib.append(char(qRed(c)));
            dib.append(char(qAlpha(c)));
        }
    }
    // AND mask: set where fully transparent, for readers that ignore alpha.
    for (int y = h - 1; y >= 0; --y) {
        const auto *row = reinterpret_cast<const QRgb *>(img.constScanLine(y));
        QByteArray bits(maskStride, '\0');
        for (int x = 0; x < w; ++x)
            if (qAlpha(row[x]) == 0)
                bits[x / 8] = char(bits[x / 8] | (0x80 >> (x % 8)));
        dib.append(bits);
    }

    QByteArray ico;
    put16(ico, 0); // idReserved
    put16(ico, 1); // idType = icon
    put16(ico, 1); // idCount
    ico.append(char(w)); // bWidth
    ico.append(char(h)); // bHeight
    ico.append(char(0)); // bColorCount
    ico.append(char(0)); // bReserved
    put16(ico, 1); // wPlanes
    put16(ico, 32); // wBitCount
    put32(ico, quint32(dib.size())); // dwBytesInRes
    put32(ico, 6 + 16); // dwImageOffset
    ico.append(dib);
    return ico;
}

bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size() && f.flush();
}

} // namespace

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv); // fonts and paint engine need it
    if (argc < 2) {
        std::fprintf(stderr, "usage: draw_icon OUTDIR [PREVIEW.png]\n");
        return 2;
    }
    const QDir out(QString::fromLocal8Bit(argv[1]));
    const QImage icon = drawIcon();

    if (!icon.save(out.filePath(QStringLiteral("xml-auswerter.png")), "PNG")) {
        std::fprintf(stderr, "cannot write the PNG\n");
        return 1;
    }
    if (!writeFile(out.filePath(QStringLiteral("xml-auswerter.ico")), icoFrom(icon))) {
        std::fprintf(stderr, "cannot write the ICO\n");
        return 1;
    }
    if (argc > 2) {
        const QImage big = icon.scaled(kSize * 8, kSize * 8, Qt::IgnoreAspectRatio, Qt::FastTransformation);
        if (!big.save(QString::fromLocal8Bit(argv[2]), "PNG")) {
            std::fprintf(stderr, "cannot write the preview\n");
            return 1;
        }
    }
    return 0;
}
