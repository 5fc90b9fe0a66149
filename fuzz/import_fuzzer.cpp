// libFuzzer target: the import from bytes, then the conversion and the save
// encoding, on whatever the fuzzer makes. The first byte chooses whether the
// rest is an event file or, to reach the conversion without the parser's
// filter, a listing given line by line. The corpus holds event files in
// UTF-8, UTF-16, UTF-7, EBCDIC, ISO-2022-JP and Shift_JIS.

#include "engine/conversion.h"
#include "engine/errors.h"
#include "engine/listingsave.h"
#include "engine/tagimport.h"

#include <QBuffer>

#include <cstdint>
#include <cstdlib>

namespace {

class CheckedProgress : public xa::RisingProgress
{
protected:
    void showPercent(int percent) override
    {
        if (percent < 0 || percent > 100)
            std::abort();
    }
    void processPendingEvents() override {}
    void showFinished() override {}
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size == 0)
        return 0;
    const bool asListing = data[0] & 1;
    const bool braces = data[0] & 2;
    const QByteArrayView rest(reinterpret_cast<const char *>(data + 1), qsizetype(size - 1));

    xa::Listing listing;
    if (asListing) {
        for (const QString &line : QString::fromUtf8(rest).split(u'\n'))
            listing.append(line);
    } else {
        int last = 0;
        try {
            xa::importTagLinesFromBytes(rest, listing, [&last](int percent) {
                // Percentages of the import never fall and stay within 0..100.
                if (percent < last || percent > 100)
                    std::abort();
                last = percent;
            });
        } catch (const xa::LoadError &error) {
            if (listing.count() != 0)
                std::abort(); // a load error appends nothing
            // Bytes in memory can always be read again: every fault has its
            // line in the decoded text, and the excerpt never exceeds 40 characters.
            if (error.line() < 1 || error.excerpt().size() > 40)
                std::abort();
            return 0;
        }
    }

    CheckedProgress progress;
    const qsizetype before = listing.count();
    xa::ConvertListing(
        listing, [braces] { return braces; }, progress);
    if (before > 0 && (listing.count() < 2 || listing.at(listing.count() - 1) != u"*** Ende ***"))
        std::abort();

    for (const xa::AnsiCodePage codePage : {xa::AnsiCodePage::Windows1252, xa::AnsiCodePage::Utf8}) {
        QBuffer buffer;
        buffer.open(QIODevice::WriteOnly);
        if (!xa::writeListing(buffer, listing, codePage))
            std::abort();
    }
    return 0;
}
