// The queue of pieces between the thread that parses and the thread that writes.

#include "import/piecequeue.h"

#include <utility>

namespace xa {

bool PieceQueue::push(Piece &piece)
{
    std::unique_lock lock(m_mutex);
    m_changed.wait(lock, [this] { return m_stopped || m_waiting.size() < m_capacity; });
    // The check comes before the move, so a refused piece stays with the caller.
    if (m_stopped)
        return false;
    // A plain move would null only data; the exchange also zeroes size and capacity, so without a
    // spare the caller sees no stale capacity.
    m_waiting.push_back(std::exchange(piece, {}));
    if (!m_spare.empty()) {
        piece = std::move(m_spare.back());
        m_spare.pop_back();
    }
    m_changed.notify_all();
    return true;
}

void PieceQueue::close()
{
    const std::lock_guard lock(m_mutex);
    m_closed = true;
    m_changed.notify_all();
}

bool PieceQueue::pop(Piece &piece)
{
    std::unique_lock lock(m_mutex);
    if (piece.data) {
        // Capacity is kept, so the buffer goes back empty but ready to fill.
        piece.size = 0;
        m_spare.push_back(std::exchange(piece, {}));
    }
    m_changed.wait(lock, [this] { return m_closed || !m_waiting.empty(); });
    // Closing drops nothing: pieces still waiting come out first, then false.
    if (m_waiting.empty())
        return false;
    piece = std::move(m_waiting.front());
    m_waiting.pop_front();
    m_changed.notify_all();
    return true;
}

void PieceQueue::stop()
{
    const std::lock_guard lock(m_mutex);
    m_stopped = true;
    m_waiting.clear();
    // Wakes a push() blocked on a full queue.
    m_changed.notify_all();
}

} // namespace xa
