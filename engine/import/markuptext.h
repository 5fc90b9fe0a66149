#pragma once

// The markup text of the root element, held in blocks or streamed on. Internal
// to the engine.

#include "engine/arena.h"
#include "import/copybytes.h"

#include <QtGlobal>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>

namespace xa {

// The markup text of one element with its descendants, held as UTF-8 in
// blocks so that a huge file needs no single huge allocation.
class MarkupText
{
public:
    // Where a streamed text goes, one full block at a time.
    using Drain = std::function<void(const char *data, std::size_t size)>;

    MarkupText() = default;
    // A streamed text: it keeps one small block, handing its content to
    // drain whenever it is full and when flush() is called.
    explicit MarkupText(Drain drain) : m_drain(std::move(drain)) {}
    // Hands what the block holds to the drain.
    void flush();

    void append(const char *data, std::size_t size)
    {
        if (size <= m_arena.room()) // the common case: a few bytes into the open block
            copyBytes(m_arena.take(size), data, size);
        else
            appendSlow(data, size);
    }
    void append(char c) { append(&c, 1); }
    // Room for size bytes in the open block, to be filled by the caller; null
    // when the block has less room, and then the caller appends instead.
    char *takeIfRoom(std::size_t size) { return size <= m_arena.room() ? m_arena.take(size) : nullptr; }

    struct Measure
    {
        qint64 utf16Length = 0; // in UTF-16 code units
        qint64 lessThanCount = 0; // the "<" in the text
    };
    // Both in one pass over the text.
    Measure measure() const;
    std::size_t blockCount() const { return m_arena.blockCount(); }
    std::size_t blockSize(std::size_t i) const { return m_arena.blockUsed(i); }
    const char *blockData(std::size_t i) const { return m_arena.blockData(i); }
    // Hands block i over once it has been consumed; its capacity in bytes is
    // in capacity.
    std::unique_ptr<char[]> takeBlock(std::size_t i, std::size_t &capacity);

private:
    void appendSlow(const char *data, std::size_t size);
    Drain m_drain;
    // Filled in order, each block to the brim before the next one opens.
    Arena m_arena;
};

// What a parse of an event file yields: whether it has a root element, and
// that element's markup text.
struct RootMarkup
{
    bool hasRoot = false;
    MarkupText text;
};

} // namespace xa
