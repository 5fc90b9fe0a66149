/*
 * Passes pieces of bytes from push() to pop() through a bounded queue guarded by one mutex, and
 * recycles the buffers the consumer has finished with.
 */
#include "engine/internal/markupqueue.h"

namespace xa {

bool MarkupQueue::push(const char *data, std::size_t size)
{
    std::unique_lock lock(m_mutex);
    m_changed.wait(lock, [this] { return m_stopped || m_waiting.size() < m_capacity; });
    if (m_stopped)
        return false;
    std::vector<char> buffer;
    if (!m_spare.empty()) {
        buffer = std::move(m_spare.back());
        m_spare.pop_back();
    }
    buffer.assign(data, data + size);
    m_waiting.push_back(std::move(buffer));
    // Both sides wait on this one condition variable, so waking a single waiter could pick the
    // wrong side.
    m_changed.notify_all();
    return true;
}

void MarkupQueue::close()
{
    const std::lock_guard lock(m_mutex);
    m_closed = true;
    m_changed.notify_all();
}

bool MarkupQueue::pop(std::vector<char> &piece)
{
    std::unique_lock lock(m_mutex);
    if (piece.capacity() > 0)
        m_spare.push_back(std::move(piece));
    piece = {};
    m_changed.wait(lock, [this] { return m_closed || !m_waiting.empty(); });
    // Tested after the wait, so pieces queued before close() are still delivered.
    if (m_waiting.empty())
        return false;
    piece = std::move(m_waiting.front());
    m_waiting.pop_front();
    m_changed.notify_all();
    return true;
}

void MarkupQueue::stop()
{
    const std::lock_guard lock(m_mutex);
    m_stopped = true;
    m_waiting.clear();
    m_changed.notify_all();
}

} // namespace xa
