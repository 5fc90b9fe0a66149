// libFuzzer target for the conversion paths: the listing converted in place
// and the stream converted on its way to the file, parsed on the same thread
// or on a thread of its own, must give the same bytes, and fail alike.
//
// Input: one byte of flags, then the rest. Flags: 1 braces, 2 the rest is
// tag lines separated by "\n" (else an event file), 4 UTF-8 (else
// Windows-1252), 8 raw (no conversion).

#include "engine/conversion.h"
#include "engine/errors.h"
#include "engine/listingsave.h"
#include "engine/tagimport.h"

#include <QBuffer>

#include <cstdint>
#include <cstdlib>

namespace {

class NoProgress : public xa::RisingProgress
{
protected:
    void showPercent(int) override {}
    void processPendingEvents() override {}
    void showFinished() override {}
};

struct Result
{
    bool loaded = true;
    QByteArray bytes;
};

QList<QByteArrayView> tagLines(QByteArrayView text)
{
    QList<QByteArrayView> lines;
    for (qsizetype start = 0;;) {
        const qsizetype end = text.indexOf('\n', start);
        lines << text.sliced(start, (end < 0 ? text.size() : end) - start);
        if (end < 0)
            return lines;
        start = end + 1;
    }
}

Result inPlace(QByteArrayView input, bool lines, bool braces, bool raw, xa::AnsiCodePage codePage)
{
    Result result;
    xa::Listing listing;
    if (lines) {
        for (QByteArrayView line : tagLines(input))
            listing.appendUtf8(line.data(), line.size());
    } else {
        try {
            xa::importTagLinesFromBytes(input, listing, {});
        } catch (const xa::LoadError &) {
            result.loaded = false;
            return result;
        }
    }
    if (!raw) {
        NoProgress progress;
        xa::ConvertListing(
            listing, [braces] { return braces; }, progress);
    }
    QBuffer buffer(&result.bytes);
    buffer.open(QIODevice::WriteOnly);
    xa::writeListing(buffer, listing, codePage);
    return result;
}

Result streamed(QByteArrayView input, bool lines, bool braces, bool raw, xa::AnsiCodePage codePage,
                xa::ParseThread thread)
{
    Result result;
    QBuffer buffer(&result.bytes);
    buffer.open(QIODevice::WriteOnly);
    xa::ListingEncoder encoder(buffer, codePage);
    xa::StreamConversion conversion(encoder, [braces] { return braces; });
    xa::LineSink &sink = raw ? static_cast<xa::LineSink &>(encoder) : conversion;
    if (lines) {
        for (QByteArrayView line : tagLines(input))
            sink.utf8Line(std::string_view(line.data(), std::size_t(line.size())));
    } else {
        try {
            xa::streamTagLinesFromBytes(input, sink, thread);
        } catch (const xa::LoadError &) {
            result.loaded = false;
            result.bytes.clear();
            return result;
        }
    }
    if (!raw)
        conversion.finish();
    encoder.finish();
    return result;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size < 1)
        return 0;
    const bool braces = data[0] & 1;
    const bool lines = data[0] & 2;
    const auto codePage = data[0] & 4 ? xa::AnsiCodePage::Utf8 : xa::AnsiCodePage::Windows1252;
    const bool raw = data[0] & 8;
    const QByteArrayView input(reinterpret_cast<const char *>(data + 1), qsizetype(size - 1));

    const Result a = inPlace(input, lines, braces, raw, codePage);
    const Result b = streamed(input, lines, braces, raw, codePage, xa::ParseThread::Caller);
    if (a.loaded != b.loaded || a.bytes != b.bytes)
        std::abort();
    if (!lines) {
        const Result c = streamed(input, lines, braces, raw, codePage, xa::ParseThread::Own);
        if (c.loaded != b.loaded || c.bytes != b.bytes)
            std::abort();
    }
    return 0;
}
