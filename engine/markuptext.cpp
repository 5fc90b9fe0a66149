/*
 * Collects UTF-8 text in a list of blocks, with m_end and m_left tracking the free space of the
 * last one. Without a drain the blocks pile up until taken; with one, a full block is handed to
 * the drain and refilled.
 */
#include "engine/internal/markuptext.h"

#include <algorithm>

namespace xa {

namespace {
constexpr std::size_t kFirstMarkupBlockBytes = std::size_t(1) << 14;
constexpr std::size_t kMarkupBlockBytes = std::size_t(1) << 20;
constexpr std::size_t kStreamBlockBytes = std::size_t(1) << 16;
}

void MarkupText::flush()
{
    if (!m_drain || m_blocks.empty() || m_blocks.back().used == 0)
        return;
    Block &block = m_blocks.back();
    const std::size_t used = block.used;
    // Emptied first: the drain may throw, and the text is passed on only once.
    block.used = 0;
    m_end = block.data.get();
    m_left = block.capacity;
    m_drain(block.data.get(), used);
}

// Splits text across blocks: with no drain, 20000 bytes appended to an empty text put 16384 in the
// first block and 3616 in a second.
void MarkupText::appendSlow(const char *data, std::size_t size)
{
    while (size > 0) {
        if (m_left == 0 && m_drain && !m_blocks.empty()) {
            flush();
        } else if (m_left == 0) {
            Block block;
            // Small documents stay small; big ones get large blocks.
            block.capacity = m_drain ? kStreamBlockBytes : m_blocks.empty() ? kFirstMarkupBlockBytes : kMarkupBlockBytes;
            block.data = std::make_unique_for_overwrite<char[]>(block.capacity);
            m_end = block.data.get();
            m_left = block.capacity;
            // Moving the block leaves its heap memory in place, so m_end stays valid.
            m_blocks.push_back(std::move(block));
        }
        const std::size_t n = std::min(size, m_left);
        std::memcpy(m_end, data, n);
        m_end += n;
        m_left -= n;
        m_blocks.back().used += n;
        data += n;
        size -= n;
    }
}

// Counts byte by byte, so a sequence split between two blocks still counts correctly: "a€" takes
// four bytes and gives two units.
MarkupText::Measure MarkupText::measure() const
{
    Measure result;
    for (const Block &block : m_blocks) {
        const auto *bytes = reinterpret_cast<const unsigned char *>(block.data.get());
        qint64 units = 0;
        qint64 lessThan = 0;
        // Every byte that starts a sequence is one unit; a four-byte sequence
        // needs a surrogate pair, one unit more.
        for (std::size_t k = 0; k < block.used; ++k) {
            units += ((bytes[k] & 0xC0) != 0x80) + (bytes[k] >= 0xF0);
            lessThan += bytes[k] == '<';
        }
        result.utf16Length += units;
        result.lessThanCount += lessThan;
    }
    return result;
}

// The emptied entry stays in the list, so other indices keep their meaning; i must be a valid
// index.
std::unique_ptr<char[]> MarkupText::takeBlock(std::size_t i, std::size_t &capacity)
{
    capacity = m_blocks[i].capacity;
    std::unique_ptr<char[]> data = std::move(m_blocks[i].data);
    m_blocks[i].capacity = m_blocks[i].used = 0;
    // The write position pointed into memory the caller now owns.
    if (i + 1 == m_blocks.size()) {
        m_end = nullptr;
        m_left = 0;
    }
    return data;
}

} // namespace xa
