#include "batchlisting.h"

#include "conversion.h"
#include "errors.h"
#include "savetarget.h"

#include <QBuffer>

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
        StreamTagLines(job.eventFile, conversion, job.progress);
        conversion.finish();
    } else {
        StreamTagLines(job.eventFile, encoder, job.progress);
    }
    return encoder.finish();
}

// The whole listing text file in memory.
QByteArray heldListing(const BatchJob &job)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    ListingEncoder encoder(buffer, job.codePage);
    streamListing(job, encoder);
    return bytes;
}

bool writeAll(QIODevice &out, const QByteArray &bytes)
{
    constexpr qsizetype kPieceBytes = 256 * 1024;
    for (qsizetype at = 0; at < bytes.size(); at += kPieceBytes) {
        const qsizetype size = qMin(kPieceBytes, bytes.size() - at);
        if (out.write(bytes.constData() + at, size) != size)
            return false;
    }
    return true;
}

} // namespace

bool WriteBatchListing(const BatchJob &job, QIODevice &out)
{
    return writeAll(out, heldListing(job));
}

void SaveBatchListing(const BatchJob &job, const QString &target)
{
    bool loaded = false;
    QByteArray held;
    bool holding = false;
    try {
        RefuseEventFile(target, job.eventFile);
        WriteFileSafely(
            target,
            [&](QIODevice &file) {
                if (holding)
                    return writeAll(file, held);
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
                held = heldListing(job);
                holding = loaded = true;
            });
    } catch (const SaveError &) {
        // The event file's fault goes first, as when it is read before saving.
        if (!loaded) {
            NoLines nothing;
            StreamTagLines(job.eventFile, nothing, {});
        }
        throw;
    }
}

} // namespace xa
