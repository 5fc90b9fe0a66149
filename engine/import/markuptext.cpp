// The root element's markup text in blocks, and its drain for the stream.

#include "import/markuptext.h"

#include "engine/linetext.h"

#include <algorithm>

namespace xa {

namespace {
constexpr std::size_t kStreamBlockBytes = std::size_t(1) << 16;
}

void MarkupText::flush()
{
    if (!m_drain || m_arena.blockCount() == 0)
        return;
    const std::size_t last = m_arena.blockCount() - 1;
    const char *data = m_arena.blockData(last);
    const std::size_t used = m_arena.blockUsed(last);
    if (used == 0)
        return;
    // Emptied first: the drain may throw, and the text is passed on only once.
    m_arena.reopen();
    m_drain(data, used);
}

void MarkupText::appendSlow(const char *data, std::size_t size)
{
    while (size > 0) {
        if (m_arena.room() == 0 && m_drain && m_arena.blockCount() > 0) {
            flush();
        } else if (m_arena.room() == 0) {
            // Small documents stay small; big ones get large blocks.
            m_arena.open(m_drain                         ? kStreamBlockBytes
                             : m_arena.blockCount() == 0 ? Arena::kFirstBlockBytes
                                                         : Arena::kBlockBytes);
        }
        const std::size_t n = std::min(size, m_arena.room());
        std::memcpy(m_arena.take(n), data, n);
        data += n;
        size -= n;
    }
}

MarkupText::Measure MarkupText::measure() const
{
    Measure result;
    for (std::size_t i = 0; i < m_arena.blockCount(); ++i) {
        const auto *bytes = reinterpret_cast<const unsigned char *>(m_arena.blockData(i));
        const std::size_t used = m_arena.blockUsed(i);
        qint64 units = 0;
        qint64 lessThan = 0;
        for (std::size_t k = 0; k < used; ++k) {
            units += utf16UnitsOf(bytes[k]);
            lessThan += bytes[k] == '<';
        }
        result.utf16Length += units;
        result.lessThanCount += lessThan;
    }
    return result;
}

std::unique_ptr<char[]> MarkupText::takeBlock(std::size_t i, std::size_t &capacity)
{
    return m_arena.release(i, capacity);
}

} // namespace xa
