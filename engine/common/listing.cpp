// The Listing's storage: a gap buffer of lines whose gap follows the edited
// index, the texts in an arena.

#include "engine/listing.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <stdexcept>

namespace xa {

namespace {

// Lines larger than this get a block of their own, so a block is never mostly empty.
constexpr std::size_t kLargeLineBytes = Arena::kBlockBytes / 4;

bool fitsLatin1(std::u16string_view text)
{
    char16_t all = 0;
    for (char16_t c : text)
        all |= c;
    return all < 0x100;
}

// What a text of size bytes occupies: allocations keep texts at even addresses.
std::size_t extent(std::size_t bytes)
{
    return (bytes + 1) & ~std::size_t(1);
}

} // namespace

Listing::Slot::Slot(const void *text, std::size_t length, bool wide)
{
    const auto address = reinterpret_cast<std::uintptr_t>(text);
    Q_ASSERT((address & 1) == 0);
    // Every system the program runs on hands out addresses below 2^48.
    if (std::uint64_t(address) > kAddressMask)
        throw std::bad_alloc();
    m_bits = std::uint64_t(address) | std::uint64_t(wide) | std::uint64_t(std::min(length, kLongLength)) << 48;
}

std::size_t Listing::Slot::length() const
{
    const std::size_t length = m_bits >> 48;
    if (length != kLongLength)
        return length;
    std::uint64_t stored;
    std::memcpy(&stored, static_cast<const char *>(text()) - sizeof stored, sizeof stored);
    return std::size_t(stored);
}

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
    return view(i).toString();
}

void *Listing::allocate(std::size_t bytes)
{
    bytes = (bytes + 1) & ~std::size_t(1); // keeps UTF-16 texts aligned
    if (bytes > kLargeLineBytes) {
        m_blockBytes += bytes;
        return m_texts.takeSeparate(bytes);
    }
    if (bytes > m_texts.room()) {
        if (!m_spare.empty() && m_spare.back().bytes >= bytes) {
            m_texts.open(std::move(m_spare.back().data), m_spare.back().bytes);
            m_spare.pop_back();
        } else {
            // Each new block twice the last, up to full size: small listings stay small.
            const std::size_t size = std::max({m_nextBlockSize, Arena::kFirstBlockBytes, bytes});
            m_nextBlockSize = std::min(size * 2, Arena::kBlockBytes);
            m_texts.open(size);
            m_blockBytes += size;
        }
    }
    return m_texts.take(bytes);
}

LineView Listing::view(qsizetype i) const
{
    const Slot &slot = slotAt(i);
    if (slot.wide())
        return LineView(std::u16string_view(static_cast<const char16_t *>(slot.text()), slot.length()));
    return LineView::fromLatin1(std::string_view(static_cast<const char *>(slot.text()), slot.length()));
}

void Listing::write(void *target, LineView text, bool wide)
{
    // memmove: a line may be replaced by a piece of itself.
    if (wide)
        std::memmove(target, text.utf16().data(), std::size_t(text.size()) * 2);
    else if (!text.isWide())
        std::memmove(target, text.latin1().data(), std::size_t(text.size()));
    else
        std::transform(text.utf16().begin(), text.utf16().end(), static_cast<char *>(target),
                       [](char16_t c) { return char(c); });
}

// The text of slot is no longer used.
void Listing::addDead(const Slot &slot)
{
    if (!slot.text() || slot.isLong())
        return;
    auto *text = static_cast<char *>(const_cast<void *>(slot.text()));
    const std::size_t size = extent(slot.bytes());
    if (text == m_deadEnd) {
        m_deadEnd += size;
    } else {
        m_deadStart = text;
        m_deadEnd = text + size;
    }
}

Listing::Slot Listing::store(LineView text, const Slot *reuse)
{
    const bool wide = text.isWide() && !fitsLatin1(text.utf16());
    const std::size_t length = std::size_t(text.size());
    const std::size_t bytes = length << int(wide);
    if (bytes == 0) {
        if (reuse)
            addDead(*reuse);
        return Slot(nullptr, 0, wide);
    }
    if (length >= Slot::kLongLength) {
        // Rare: a line of 64 Ki units or more, with its length in front.
        char *block = static_cast<char *>(allocate(bytes + sizeof(std::uint64_t)));
        const std::uint64_t stored = length;
        std::memcpy(block, &stored, sizeof stored);
        write(block + sizeof stored, text, wide);
        if (reuse)
            addDead(*reuse);
        return Slot(block + sizeof stored, length, wide);
    }
    const std::size_t needed = extent(bytes);
    if (reuse && reuse->text() && !reuse->isLong()) {
        auto *old = static_cast<char *>(const_cast<void *>(reuse->text()));
        const std::size_t oldSize = extent(reuse->bytes());
        // The conversion walks forward: the space of the lines it removed
        // just before this one takes its text, which may have grown.
        if (old == m_deadEnd && std::size_t(m_deadEnd - m_deadStart) + oldSize >= needed) {
            char *target = m_deadStart;
            write(target, text, wide);
            m_deadStart = target + needed;
            m_deadEnd = old + oldSize;
            return Slot(target, length, wide);
        }
        // A text no longer than the old one goes where that stood.
        if (oldSize >= needed) {
            write(old, text, wide);
            m_deadStart = old + needed;
            m_deadEnd = old + oldSize;
            return Slot(old, length, wide);
        }
    }
    void *target = allocate(bytes);
    write(target, text, wide);
    if (reuse)
        addDead(*reuse);
    return Slot(target, length, wide);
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
        m_slots[m_gapBegin++] = slot; // the gap sits at the end: fill it
    else
        m_slots.push_back(slot);
    if (m_observer)
        m_observer->lineAppended(count() - 1);
}

void Listing::append(LineView text)
{
    appendSlot(store(text, nullptr));
}

qsizetype Listing::appendUtf8(const char *text, qsizetype size)
{
    const LineView line = lineFromUtf8(std::string_view(text, std::size_t(size)), m_decoded);
    append(line);
    return line.size();
}

void Listing::reserve(qsizetype n)
{
    if (n > count())
        m_slots.reserve(std::size_t(n) + gapSize());
}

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
        std::move_backward(m_slots.begin() + index, m_slots.begin() + m_gapBegin, m_slots.begin() + m_gapEnd);
        m_gapBegin -= n;
        m_gapEnd -= n;
    } else if (index > m_gapBegin) {
        const std::size_t n = index - m_gapBegin;
        std::move(m_slots.begin() + m_gapEnd, m_slots.begin() + m_gapEnd + n, m_slots.begin() + m_gapBegin);
        m_gapBegin += n;
        m_gapEnd += n;
    }
}

void Listing::remove(qsizetype i)
{
    Q_ASSERT(i >= 0 && i < count());
    addDead(slotAt(i));
    moveGapTo(std::size_t(i));
    ++m_gapEnd;
    if (m_observer)
        m_observer->lineRemoved(i);
}

void Listing::clear()
{
    std::vector<Slot>().swap(m_slots);
    m_gapBegin = m_gapEnd = 0;
    m_texts.clear();
    m_spare.clear();
    m_deadStart = m_deadEnd = nullptr;
    m_blockBytes = 0;
    m_nextBlockSize = 0;
    if (m_observer)
        m_observer->cleared();
}

qsizetype Listing::memoryUsed() const
{
    return qsizetype(m_blockBytes + m_slots.capacity() * sizeof(Slot));
}

} // namespace xa
