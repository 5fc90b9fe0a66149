/*
 * Keeps lines in two layers: a vector of slots (pointer, length, width flag) and character blocks
 * the pointers lead into. Appending and replacing go through store(), which picks one or two bytes
 * a character and takes room from allocate(). Removed slots become a gap that moves to the latest
 * removal, and slotAt() maps line numbers around it. The bytes of removed or outgrown lines stay
 * in their blocks until clear() or the end of the object. An observer, if set, is told after each
 * change.
 */
#include "listing.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <stdexcept>

namespace xa {

namespace {

// Blocks start small, for the many small listings, and grow to this size.
constexpr std::size_t kFirstBlockBytes = std::size_t(1) << 14;
constexpr std::size_t kBlockBytes = std::size_t(1) << 20;
// Lines larger than this get a block of their own, so a block is never mostly empty.
constexpr std::size_t kLargeLineBytes = kBlockBytes / 4;

// ORs all units together and tests once: 0x41 | 0x20AC is 0x20ED, so one wide unit is enough to
// fail. Empty text fits.
bool fitsLatin1(std::u16string_view text)
{
    char16_t all = 0;
    for (char16_t c : text)
        all |= c;
    return all < 0x100;
}

} // namespace

Listing::Listing() = default;
Listing::~Listing() = default;

Listing::Slot &Listing::slotAt(qsizetype i)
{
    Q_ASSERT(i >= 0 && i < count());
    const auto index = std::size_t(i);
    return m_slots[index < m_gapBegin ? index : index + gapSize()];
}

const Listing::Slot &Listing::slotAt(qsizetype i) const
{
    Q_ASSERT(i >= 0 && i < count());
    const auto index = std::size_t(i);
    return m_slots[index < m_gapBegin ? index : index + gapSize()];
}

QString Listing::at(qsizetype i) const
{
    const Slot &slot = slotAt(i);
    if (slot.wide)
        return QString(static_cast<const QChar *>(slot.text), qsizetype(slot.length));
    return QString::fromLatin1(static_cast<const char *>(slot.text), qsizetype(slot.length));
}

void Listing::read(qsizetype i, QString &out) const
{
    const Slot &slot = slotAt(i);
    out.resize(qsizetype(slot.length));
    QChar *target = out.data();
    if (slot.wide) {
        std::memcpy(target, slot.text, std::size_t(slot.length) * sizeof(QChar));
    } else {
        // Read as unsigned, so that 0xE4 becomes U+00E4 and not a negative value.
        const auto *in = static_cast<const unsigned char *>(slot.text);
        for (std::size_t k = 0; k < slot.length; ++k)
            target[k] = QChar(in[k]);
    }
}

void *Listing::allocate(std::size_t bytes)
{
    bytes = (bytes + 1) & ~std::size_t(1);  // keeps UTF-16 texts aligned
    // The current block stays in use: m_free still points into it, although it is no longer the
    // last in m_blocks.
    if (bytes > kLargeLineBytes) {
        m_blocks.push_back(std::make_unique_for_overwrite<char[]>(bytes));
        m_blockBytes += bytes;
        return m_blocks.back().get();
    }
    if (bytes > m_freeLeft) {
        std::size_t size = 0;
        // Only the last donated block is tried. Its size was counted when it was donated, so
        // m_blockBytes stays as it is here.
        if (!m_spare.empty() && m_spare.back().bytes >= bytes) {
            size = m_spare.back().bytes;
            m_blocks.push_back(std::move(m_spare.back().data));
            m_spare.pop_back();
        } else {
            // After clear() the sizes run 16 KiB, 32 KiB and so on up to 1 MiB; a line larger than
            // the planned block raises that block to its own size.
            size = std::max({m_nextBlockSize, kFirstBlockBytes, bytes});
            m_nextBlockSize = std::min(size * 2, kBlockBytes);
            m_blocks.push_back(std::make_unique_for_overwrite<char[]>(size));
            m_blockBytes += size;
        }
        m_free = m_blocks.back().get();
        m_freeLeft = size;
    }
    void *result = m_free;
    m_free += bytes;
    m_freeLeft -= bytes;
    return result;
}

// The view points into the listing's own storage, so replacing the line may overwrite what it
// shows, and clear() frees it.
LineView Listing::view(qsizetype i) const
{
    const Slot &slot = slotAt(i);
    if (slot.wide)
        return LineView(std::u16string_view(static_cast<const char16_t *>(slot.text), slot.length));
    return LineView(std::string_view(static_cast<const char *>(slot.text), slot.length));
}

Listing::Slot Listing::store(LineView text, Slot *reuse)
{
    if (std::size_t(text.size()) > std::numeric_limits<std::uint32_t>::max())
        throw std::length_error("line too long for the listing");
    Slot slot;
    slot.length = std::uint32_t(text.size());
    // The flag doubles as a shift: 10 characters take 10 << 0 = 10 bytes narrow and 10 << 1 = 20
    // bytes wide.
    slot.wide = text.isWide() && !fitsLatin1(text.utf16()) ? 1 : 0;
    const std::size_t bytes = std::size_t(slot.length) << slot.wide;
    if (bytes == 0)
        return slot;
    // A shorter text goes where the old one stood; the conversion mostly shortens.
    const bool fitsInPlace = reuse && reuse->text
        && (std::size_t(reuse->length) << reuse->wide) >= bytes;
    void *target = fitsInPlace ? const_cast<void *>(reuse->text) : allocate(bytes);
    if (slot.wide) {
        std::memmove(target, text.utf16().data(), bytes);
    } else if (!text.isWide()) {
        // memmove: a line may be replaced by a piece of itself.
        std::memmove(target, text.latin1().data(), bytes);
    } else {
        const std::u16string_view in = text.utf16();
        // Goes forward, one byte written for two read, so even a piece of the same wide line is
        // read before it is overwritten.
        std::transform(in.begin(), in.end(), static_cast<char *>(target), [](char16_t c) { return char(c); });
    }
    slot.text = target;
    return slot;
}

void Listing::replace(qsizetype i, LineView text)
{
    Slot &slot = slotAt(i);
    slot = store(text, &slot);
    if (m_observer)
        m_observer->lineReplaced(i);
}

void Listing::appendSlot(const Slot &slot)
{
    if (gapSize() > 0 && m_gapEnd == m_slots.size())
        m_slots[m_gapBegin++] = slot;  // the gap sits at the end: fill it
    else
        m_slots.push_back(slot);
    if (m_observer)
        m_observer->lineAppended(count() - 1);
}

void Listing::append(LineView text)
{
    appendSlot(store(text, nullptr));
}

// Returns the length of the decoded line, not the number of UTF-8 bytes. store() copies the text,
// so m_decoded is free for the next call.
qsizetype Listing::appendUtf8(const char *text, qsizetype size)
{
    const LineView line = LineFromUtf8(std::string_view(text, std::size_t(size)), m_decoded);
    append(line);
    return line.size();
}

bool Listing::latin1Line(qsizetype i, QLatin1String &text) const
{
    const Slot &slot = slotAt(i);
    if (slot.wide)
        return false;
    text = QLatin1String(static_cast<const char *>(slot.text), qsizetype(slot.length));
    return true;
}

void Listing::reserve(qsizetype n)
{
    // The vector holds the gap as well, so its slots come on top of n.
    if (n > count())
        m_slots.reserve(std::size_t(n) + gapSize());
}

// Takes ownership of the block for later lines. The usable size is rounded down to even, as
// allocate() hands out even sizes only.
void Listing::donateStorage(std::unique_ptr<char[]> block, std::size_t bytes)
{
    if (!block || bytes < 2)
        return;
    m_blockBytes += bytes;
    m_spare.push_back({std::move(block), bytes & ~std::size_t(1)});
}

void Listing::moveGapTo(std::size_t index)
{
    if (index < m_gapBegin) {
        const std::size_t n = m_gapBegin - index;
        // Source and target can overlap, hence the backward move: for a gap over slots 5 and 6 and
        // index 2, slots 2 to 4 go to 4 to 6 and the gap becomes 2 and 3.
        std::move_backward(m_slots.begin() + index, m_slots.begin() + m_gapBegin,
                           m_slots.begin() + m_gapEnd);
        m_gapBegin -= n;
        m_gapEnd -= n;
    } else if (index > m_gapBegin) {
        const std::size_t n = index - m_gapBegin;
        std::move(m_slots.begin() + m_gapEnd, m_slots.begin() + m_gapEnd + n,
                  m_slots.begin() + m_gapBegin);
        m_gapBegin += n;
        m_gapEnd += n;
    }
}

void Listing::remove(qsizetype i)
{
    Q_ASSERT(i >= 0 && i < count());
    moveGapTo(std::size_t(i));
    // After the move, line i is the first slot behind the gap, so widening the gap by one takes it
    // out.
    ++m_gapEnd;
    if (m_observer)
        m_observer->lineRemoved(i);
}

void Listing::clear()
{
    // The swap gives the memory back; a plain clear() of the vector would keep its capacity.
    std::vector<Slot>().swap(m_slots);
    m_gapBegin = m_gapEnd = 0;
    m_blocks.clear();
    m_spare.clear();
    m_free = nullptr;
    m_freeLeft = 0;
    m_blockBytes = 0;
    m_nextBlockSize = 0;
    if (m_observer)
        m_observer->cleared();
}

// Counts whole blocks, donated ones included, and the slots' full capacity, not just what the
// present lines need.
qsizetype Listing::memoryUsed() const
{
    return qsizetype(m_blockBytes + m_slots.capacity() * sizeof(Slot));
}

} // namespace xa
