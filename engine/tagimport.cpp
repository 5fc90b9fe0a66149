#include "tagimport.h"

#include "bytesource.h"
#include "errors.h"
#include "progress.h"
#include "rootmarkup.h"

#include <QStringDecoder>

#include <exception>

namespace xa {

namespace {

// Cuts a markup text that arrives in consecutive pieces into tag lines.
class TagLineSplitter
{
public:
    TagLineSplitter(Listing &listing, const ImportProgress &progress, qint64 totalLength)
        : m_listing(listing), m_progress(progress), m_total(totalLength)
    {
    }

    void feed(QStringView piece);
    // Appends the remainder line.
    void finish();

private:
    void emitLine(QStringView line);

    Listing &m_listing;
    const ImportProgress &m_progress;
    const qint64 m_total;
    qint64 m_consumed = 0;     // characters of the markup text before this piece
    qint64 m_lineStart = -1;   // 1-based position of the "<" that opens the open line
    QString m_carry;           // the open line's text from earlier pieces
};

void TagLineSplitter::emitLine(QStringView line)
{
    if (m_progress)
        m_progress(wholePercent(m_lineStart, m_total));
    m_listing.append(line);
    if (line.startsWith(u"<event name=") && line.contains(u"/>"))
        m_listing.append(kEventMarkerLine);
}

void TagLineSplitter::feed(QStringView piece)
{
    qsizetype from = 0;  // start of the open line's text inside this piece
    for (qsizetype lt = piece.indexOf(u'<'); lt >= 0; lt = piece.indexOf(u'<', lt + 1)) {
        if (m_lineStart >= 0) {
            if (m_carry.isEmpty()) {
                emitLine(piece.sliced(from, lt - from));
            } else {
                m_carry.append(piece.sliced(from, lt - from));
                emitLine(m_carry);
                m_carry.clear();
            }
        }
        m_lineStart = m_consumed + lt + 1;
        from = lt;
    }
    if (m_lineStart >= 0)
        m_carry.append(piece.sliced(from));
    m_consumed += piece.size();
}

void TagLineSplitter::finish()
{
    if (m_lineStart >= 0)
        m_listing.append(m_carry);
    m_carry.clear();
}

bool importFrom(ByteSource &source, Listing &listing, const ImportProgress &progress)
{
    RootMarkup markup = ReadRootMarkup(source);
    // From here on the file has loaded; a failure ends the import with "no".
    try {
        if (!markup.hasRoot)
            return true;
        TagLineSplitter splitter(listing, progress, markup.text.utf16Length());
        QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::ConvertInitialBom);
        for (std::size_t i = 0; i < markup.text.blockCount(); ++i) {
            const QString piece = decoder.decode(QByteArrayView(markup.text.blockData(i),
                                                                qsizetype(markup.text.blockSize(i))));
            markup.text.releaseBlock(i);
            splitter.feed(piece);
        }
        splitter.finish();
        return true;
    } catch (const std::exception &) {
        return false;
    }
}

} // namespace

bool ImportTagLines(const QString &path, Listing &listing, const ImportProgress &progress)
{
    FileByteSource source(path);
    if (!source.open()) {
        throw LoadError(QStringLiteral("Die Datei kann nicht geöffnet werden: %1\r\nZeile: 0\r\n")
                            .arg(source.errorString()));
    }
    return importFrom(source, listing, progress);
}

bool ImportTagLinesFromBytes(QByteArrayView bytes, Listing &listing, const ImportProgress &progress)
{
    MemoryByteSource source(bytes);
    return importFrom(source, listing, progress);
}

void SplitTagLines(const QString &markup, Listing &listing, const ImportProgress &progress)
{
    TagLineSplitter splitter(listing, progress, markup.size());
    splitter.feed(markup);
    splitter.finish();
}

} // namespace xa
