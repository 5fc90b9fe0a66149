// The batch tool's pass over one event file: parse, convert, encode and write
// as a stream, or hold the bytes where the target is written in place.

#include "engine/batchlisting.h"

#include "engine/conversion.h"
#include "engine/errors.h"
#include "engine/messages.h"
#include "save/heldbytes.h"
#include "save/savetarget.h"

#include <QFileDevice>

namespace xa {

namespace {

// Takes the lines and keeps nothing: a parse for its load errors alone.
class NoLines : public LineSink
{
public:
    void line(LineView) override {}
    void utf8Line(std::string_view) override {}
};

// Streams the job's listing into encoder. A device that fails stops taking
// bytes, but the parse goes on: a load error later in the file still decides.
void streamListing(const BatchJob &job, ListingEncoder &encoder)
{
    if (job.convert) {
        const bool braces = job.braces;
        StreamConversion conversion(encoder, [braces] { return braces; });
        streamTagLines(job.eventFile, conversion, job.progress);
        conversion.finish();
    } else {
        streamTagLines(job.eventFile, encoder, job.progress);
    }
    encoder.finish();
}

// The whole listing text file, held until it may be written; throws the
// event file's LoadError, then the SaveError of a listing that did not fit.
void holdListing(const BatchJob &job, HeldBytes &held)
{
    ListingEncoder encoder(held, job.codePage);
    streamListing(job, encoder);
    held.checkWhole();
}

// Where the output cannot be written at all, the event file's fault goes
// first, as when the file is read before saving.
[[noreturn]] void failAfterLoad(const BatchJob &job, const SaveError &error)
{
    NoLines nothing;
    streamTagLines(job.eventFile, nothing, {});
    throw error;
}

SaveTarget openTarget(const BatchJob &job, const QString &path)
{
    try {
        refuseEventFile(path, job.eventFile);
        return SaveTarget(path);
    } catch (const SaveError &error) {
        failAfterLoad(job, error);
    }
}

} // namespace

bool writeBatchListing(const BatchJob &job, QIODevice &out)
{
    // Standard output may be the event file itself (">> e.xml").
    if (const auto *file = qobject_cast<const QFileDevice *>(&out);
        file && file->handle() >= 0 && isSameFile(file->handle(), job.eventFile))
        failAfterLoad(job, SaveError(cannotCreateMessage(job.eventFile, kIsTheEventFile.toString())));
    HeldBytes held;
    holdListing(job, held);
    return held.writeTo(out);
}

void saveBatchListing(const BatchJob &job, const QString &path)
{
    SaveTarget target = openTarget(job, path);
    if (target.inPlace()) {
        // The file itself is written: only once the event file has loaded.
        HeldBytes held;
        holdListing(job, held);
        target.writeInPlace(held);
    } else {
        ListingEncoder encoder(target.device(), job.codePage);
        streamListing(job, encoder);
        target.commit();
    }
}

} // namespace xa
