// libFuzzer target for cost faults: a small input describes a large event file
// (a head, a middle repeated many times, a tail), which is imported, converted
// and encoded. Run it with -timeout so that anything slower than linear in the
// expanded size shows as a timeout.
//
// Input: two bytes of repetition count (little endian), then head, middle and
// tail separated by the byte 0xFF; a missing separator leaves the later parts
// empty.

#include "engine/conversion.h"
#include "engine/errors.h"
#include "engine/listingsave.h"
#include "engine/tagimport.h"

#include <QBuffer>

#include <cstdint>
#include <cstdlib>

namespace {

// Large enough for a quadratic path to take seconds, small enough for many runs.
constexpr qsizetype kMaxDocumentBytes = 2 * 1024 * 1024;

class NoProgress : public xa::RisingProgress
{
protected:
    void showPercent(int) override {}
    void processPendingEvents() override {}
    void showFinished() override {}
};

QByteArrayView nextPart(QByteArrayView &rest)
{
    const qsizetype separator = rest.indexOf('\xFF');
    const QByteArrayView part = separator < 0 ? rest : rest.first(separator);
    rest = separator < 0 ? QByteArrayView() : rest.sliced(separator + 1);
    return part;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size < 2)
        return 0;
    const int repetitions = data[0] | data[1] << 8;
    QByteArrayView rest(reinterpret_cast<const char *>(data + 2), qsizetype(size - 2));
    const QByteArrayView head = nextPart(rest);
    const QByteArrayView middle = nextPart(rest);
    const QByteArrayView tail = rest;

    QByteArray document(head.toByteArray());
    for (int i = 0; i < repetitions && document.size() + middle.size() <= kMaxDocumentBytes; ++i)
        document.append(middle);
    document.append(tail);

    xa::Listing listing;
    try {
        xa::importTagLinesFromBytes(document, listing, {});
    } catch (const xa::LoadError &) {
        return 0;
    }
    NoProgress progress;
    xa::ConvertListing(
        listing, [] { return true; }, progress);
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    if (!xa::writeListing(buffer, listing, xa::AnsiCodePage::Windows1252))
        std::abort();
    return 0;
}
