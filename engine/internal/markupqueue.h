#pragma once

// Pieces of markup text on their way from the thread that parses to the
// thread that cuts, converts and writes them. Internal to the engine.

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <vector>

namespace xa {

// At most a few pieces wait, so memory stays small however fast either side
// is; their buffers go round and are never allocated anew.
class MarkupQueue
{
public:
    explicit MarkupQueue(std::size_t capacity = 8) : m_capacity(capacity) {}

    // Parsing side: copies the piece in, waiting while the queue is full.
    // False when the other side has stopped taking pieces.
    bool push(const char *data, std::size_t size);
    // Parsing side: no more pieces.
    void close();

    // Consuming side: swaps the next piece into piece; false once the queue
    // is closed and empty. The buffer piece held goes back into the round.
    bool pop(std::vector<char> &piece);
    // Consuming side: takes no more pieces; push() returns false from now on.
    void stop();

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<std::vector<char>> m_waiting;
    std::vector<std::vector<char>> m_spare;
    const std::size_t m_capacity;
    bool m_closed = false;
    bool m_stopped = false;
};

} // namespace xa
