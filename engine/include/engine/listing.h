#pragma once

// The Listing: the engine's ordered list of UTF-16 lines, which the import
// appends to, the conversion edits in place and the view shows.

#include "engine/arena.h"
#include "engine/linetext.h"

#include <QString>
#include <QStringView>

#include <cstdint>
#include <memory>
#include <vector>

namespace xa {

// Told about every change of a Listing, so that a view can follow it.
class ListingObserver
{
public:
    virtual ~ListingObserver() = default;
    virtual void lineAppended(qsizetype index) = 0;
    virtual void lineReplaced(qsizetype index) = 0;
    virtual void lineRemoved(qsizetype index) = 0;
    virtual void cleared() = 0;
};

// The ordered lines of text that the import fills, the conversion rewrites and
// the save writes out; indexed from 0, lengths in UTF-16 code units.
//
// Built for the conversion's access pattern: it replaces and removes lines at
// an index that only moves forward, while the import appends. The line slots
// form a gap buffer whose gap follows the index of the last removal, so
// removing at or just after that index is O(1), and appending never moves the
// gap. Line texts live in large shared blocks, one byte per character when the
// line fits Latin-1 (every German letter does), two otherwise.
class Listing
{
public:
    Listing();
    ~Listing();
    Listing(const Listing &) = delete;
    Listing &operator=(const Listing &) = delete;

    qsizetype count() const { return qsizetype(m_slots.size() - gapSize()); }
    bool isEmpty() const { return count() == 0; }

    // A copy of line i (0 <= i < count()).
    QString at(qsizetype i) const;
    // Line i where it is stored; valid until the listing next changes.
    LineView view(qsizetype i) const;
    void replace(qsizetype i, LineView text);
    void append(LineView text);
    void replace(qsizetype i, QStringView text) { replace(i, LineView(text)); }
    void append(QStringView text) { append(LineView(text)); }
    // Appends UTF-8 text; ASCII goes straight into storage without decoding.
    // Returns the line's length in UTF-16 code units.
    qsizetype appendUtf8(const char *text, qsizetype size);
    // Removes line i; the lines behind it move up by one.
    void remove(qsizetype i);
    void clear();

    // Makes room for n lines in all, so that a large import grows no further.
    void reserve(qsizetype n);
    // Hands over memory of bytes size for storing later lines: an import
    // reuses the blocks of text it has consumed instead of fresh memory.
    void donateStorage(std::unique_ptr<char[]> block, std::size_t bytes);

    // At most one observer; nullptr detaches. The Listing does not own it.
    void setObserver(ListingObserver *observer) { m_observer = observer; }

    // Bytes held for line texts and slots; for benchmarks and tests.
    qsizetype memoryUsed() const;

private:
    // A line in eight bytes: its text's address (always even) with the width
    // in bit 0, and its length in the top 16 bits. A line of 65,535 units or
    // more keeps its length in the eight bytes in front of its text instead.
    class Slot
    {
    public:
        Slot() = default;
        Slot(const void *text, std::size_t length, bool wide);
        const void *text() const { return reinterpret_cast<const void *>(m_bits & kAddressMask & ~std::uint64_t(1)); }
        bool wide() const { return m_bits & 1; }
        bool isLong() const { return (m_bits >> 48) == kLongLength; }
        std::size_t length() const;
        std::size_t bytes() const { return length() << int(wide()); }

        static constexpr std::size_t kLongLength = 0xFFFF;

    private:
        static constexpr std::uint64_t kAddressMask = (std::uint64_t(1) << 48) - 1;
        std::uint64_t m_bits = 0;
    };
    static_assert(sizeof(Slot) == 8);

    std::size_t gapSize() const { return m_gapEnd - m_gapBegin; }
    Slot &slotAt(qsizetype i);
    const Slot &slotAt(qsizetype i) const;
    void moveGapTo(std::size_t index);
    Slot store(LineView text, const Slot *reuse);
    void write(void *target, LineView text, bool wide);
    void addDead(const Slot &slot);
    void appendSlot(const Slot &slot);
    void *allocate(std::size_t bytes);

    std::vector<Slot> m_slots;
    std::size_t m_gapBegin = 0;
    std::size_t m_gapEnd = 0;

    struct SpareBlock
    {
        std::unique_ptr<char[]> data;
        std::size_t bytes = 0;
    };

    Arena m_texts;
    std::vector<SpareBlock> m_spare;
    // Text space no line uses any more, from lines removed or shortened, in
    // one stretch; a converted line that follows it is written there.
    char *m_deadStart = nullptr;
    char *m_deadEnd = nullptr;

    std::size_t m_blockBytes = 0; // in m_texts and m_spare
    std::size_t m_nextBlockSize = 0;

    ListingObserver *m_observer = nullptr;
    LineBuffer m_decoded; // scratch for appendUtf8
};

} // namespace xa
