#pragma once

// Memory for many short texts, cut from a few large blocks.

#include <QtGlobal>

#include <cstddef>
#include <memory>
#include <utility>
#include <vector>

namespace xa {

// Memory for texts in a few large blocks: every piece is cut from the open
// block, so millions of short texts cost no allocation each. What goes into a
// block, and when a new one opens, is the owner's choice. The open block, if
// any, is always the last one.
class Arena
{
public:
    // Blocks start small, for the many small texts, and grow to kBlockBytes.
    static constexpr std::size_t kFirstBlockBytes = std::size_t(1) << 14;
    static constexpr std::size_t kBlockBytes = std::size_t(1) << 20;

    Arena() = default;
    Arena(Arena &&other) noexcept { *this = std::move(other); }
    Arena &operator=(Arena &&other) noexcept
    {
        m_blocks = std::move(other.m_blocks);
        other.m_blocks.clear();
        m_next = std::exchange(other.m_next, nullptr);
        m_left = std::exchange(other.m_left, 0);
        return *this;
    }

    // Bytes left in the open block.
    std::size_t room() const { return m_left; }
    // The next bytes of the open block; bytes <= room().
    char *take(std::size_t bytes)
    {
        Q_ASSERT(bytes <= m_left);
        char *piece = m_next;
        m_next += bytes;
        m_left -= bytes;
        return piece;
    }

    // Opens a new block of capacity bytes; the rest of the old one stays unused.
    void open(std::size_t capacity) { open(std::make_unique_for_overwrite<char[]>(capacity), capacity); }
    // Opens data, capacity bytes of memory the arena takes over.
    void open(std::unique_ptr<char[]> data, std::size_t capacity)
    {
        m_next = data.get();
        m_left = capacity;
        m_blocks.push_back({std::move(data), capacity});
    }
    // Hands the open block out again from its start: what it held is gone.
    void reopen()
    {
        m_next = m_blocks.back().data.get();
        m_left = m_blocks.back().capacity;
    }
    // bytes in a block of their own, which leaves the open block open.
    char *takeSeparate(std::size_t bytes)
    {
        auto data = std::make_unique_for_overwrite<char[]>(bytes);
        char *piece = data.get();
        m_blocks.push_back({std::move(data), bytes});
        if (m_next) // keeps the open block last
            std::swap(m_blocks.back(), m_blocks[m_blocks.size() - 2]);
        return piece;
    }

    std::size_t blockCount() const { return m_blocks.size(); }
    const char *blockData(std::size_t i) const { return m_blocks[i].data.get(); }
    // The bytes handed out of block i: all of every block but the open one.
    std::size_t blockUsed(std::size_t i) const
    {
        const Block &block = m_blocks[i];
        return i + 1 == m_blocks.size() && m_next ? std::size_t(m_next - block.data.get()) : block.capacity;
    }
    // Gives up block i, whose capacity in bytes goes to capacity; its place
    // stays, empty.
    std::unique_ptr<char[]> release(std::size_t i, std::size_t &capacity)
    {
        capacity = std::exchange(m_blocks[i].capacity, 0);
        if (i + 1 == m_blocks.size()) {
            m_next = nullptr;
            m_left = 0;
        }
        return std::move(m_blocks[i].data);
    }
    void clear()
    {
        m_blocks.clear();
        m_next = nullptr;
        m_left = 0;
    }

private:
    struct Block
    {
        std::unique_ptr<char[]> data;
        std::size_t capacity = 0;
    };
    std::vector<Block> m_blocks;
    char *m_next = nullptr; // next free byte in the open block
    std::size_t m_left = 0; // bytes left behind m_next
};

} // namespace xa
