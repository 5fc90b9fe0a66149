#include "engine/batchlisting.h"

#include "engine/conversion.h"
#include "engine/errors.h"
#include "engine/savetarget.h"

#include <QTemporaryFile>

#include <vector>

namespace xa {

namespace {

// Takes the lines and keeps nothing: a parse for its load errors alone.
class NoLines : public LineSink
{
public:
    void line(LineView) override {}
};

// Streams the job's listing into encoder; false when the device failed.
bool streamListing(const BatchJob &job, ListingEncoder &encoder)
{
    if (job.convert) {
        const bool braces = job.braces;
        StreamConversion conversion(encoder, [braces] { return braces; });
        streamTagLines(job.eventFile, conversion, job.progress);
        conversion.finish();
    } else {
        streamTagLines(job.eventFile, encoder, job.progress);
    }
    return encoder.finish();
}

// Bytes held back until they may be written: the first megabytes in memory,
// in the pieces they came in, the rest in a temporary file of the system's
// temporary folder (readable by the user alone, removed again), so that
// holding a huge listing costs no memory. Without a temporary file, memory
// takes all.
class HeldBytes : public QIODevice
{
public:
    HeldBytes() { open(QIODevice::WriteOnly); }

    // False when out fails to take the bytes, or the temporary file to give
    // them back: either way the listing did not get written.
    bool writeTo(QIODevice &out)
    {
        for (const QByteArray &piece : m_pieces) {
            if (out.write(piece) != piece.size())
                return false;
        }
        if (!m_spill.isOpen())
            return true;
        if (!m_spillOk || !m_spill.seek(0))
            return false;
        QByteArray piece(kPieceBytes, Qt::Uninitialized);
        for (qint64 n; (n = m_spill.read(piece.data(), kPieceBytes)) != 0;) {
            if (n < 0 || out.write(piece.constData(), n) != n)
                return false;
        }
        return true;
    }

protected:
    qint64 readData(char *, qint64) override { return -1; }
    qint64 writeData(const char *data, qint64 size) override
    {
        if (m_inMemory + size > kMemoryBytes && !m_spill.isOpen() && !m_noSpill)
            m_noSpill = !m_spill.open();
        if (m_spill.isOpen()) {
            m_spillOk = m_spillOk && m_spill.write(data, size) == size;
        } else {
            m_pieces.emplace_back(data, qsizetype(size));
            m_inMemory += size;
        }
        return size;
    }

private:
    static constexpr qint64 kMemoryBytes = 8 * 1024 * 1024;
    static constexpr qint64 kPieceBytes = 256 * 1024;
    std::vector<QByteArray> m_pieces;
    qint64 m_inMemory = 0;
    QTemporaryFile m_spill;
    bool m_noSpill = false;
    bool m_spillOk = true;
};

// The whole listing text file, in memory.
void holdListing(const BatchJob &job, HeldBytes &held)
{
    ListingEncoder encoder(held, job.codePage);
    streamListing(job, encoder);
}

} // namespace

bool writeBatchListing(const BatchJob &job, QIODevice &out)
{
    HeldBytes held;
    holdListing(job, held);
    return held.writeTo(out);
}

void saveBatchListing(const BatchJob &job, const QString &target)
{
    bool loaded = false;
    HeldBytes held;
    bool holding = false;
    try {
        refuseEventFile(target, job.eventFile);
        writeFileSafely(
            target,
            [&](QIODevice &file) {
                if (holding)
                    return held.writeTo(file);
                // A device that fails stops taking bytes, but the parse goes
                // on: a load error later in the file still decides.
                ListingEncoder encoder(file, job.codePage);
                const bool written = streamListing(job, encoder);
                loaded = true;
                return written;
            },
            [&] {
                // The file itself is about to be written: the event file must
                // have loaded completely before it is touched.
                holdListing(job, held);
                holding = loaded = true;
            });
    } catch (const SaveError &) {
        // The event file's fault goes first, as when it is read before saving.
        if (!loaded) {
            NoLines nothing;
            streamTagLines(job.eventFile, nothing, {});
        }
        throw;
    }
}

} // namespace xa
