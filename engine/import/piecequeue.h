#pragma once

// Pieces of bytes on their way from the thread that parses to the thread
// that writes them out. Internal to the engine.

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

namespace xa {

// size bytes in a buffer of capacity bytes.
struct Piece
{
    std::unique_ptr<char[]> data;
    std::size_t size = 0;
    std::size_t capacity = 0;
};

// At most a few pieces wait, so memory stays small however fast either side
// is. A piece's buffer is handed over, not copied, and goes round: the
// consuming side gives it back for the parsing side to fill again.
class PieceQueue
{
public:
    explicit PieceQueue(std::size_t capacity = 8) : m_capacity(capacity) {}

    // Parsing side: takes piece over, waiting while the queue is full, and
    // leaves a buffer given back in piece, or none. False when the other side
    // has stopped taking pieces.
    bool push(Piece &piece);
    // Parsing side: no more pieces.
    void close();

    // Consuming side: gives back the buffer piece held and moves the next
    // piece into it; false once the queue is closed and empty.
    bool pop(Piece &piece);
    // Consuming side: takes no more pieces; push() returns false from now on.
    void stop();

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<Piece> m_waiting;
    std::vector<Piece> m_spare;
    const std::size_t m_capacity;
    bool m_closed = false;
    bool m_stopped = false;
};

} // namespace xa
