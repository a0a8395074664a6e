// SPDX-License-Identifier: GPL-3.0-or-later
#include "link/InputQueue.h"

#include <algorithm>

namespace tamsel {

InputQueue::InputQueue(std::size_t capacity)
    : m_bytes(new char[std::max<std::size_t>(capacity, 1)]), m_capacity(std::max<std::size_t>(capacity, 1)) {}

std::span<char> InputQueue::FreeSpan() {
    // Empty, the ring starts over at its beginning: a reader that keeps up leaves the writer
    // on the same few cache-warm pages. Safe here, as the reader holds no bytes of an empty ring.
    if (m_size == 0) m_head = 0;
    const std::size_t tail = (m_head + m_size) % m_capacity;
    const std::size_t free = m_capacity - m_size;
    return {m_bytes.get() + tail, std::min(free, m_capacity - tail)};
}

void InputQueue::Commit(std::size_t count, Time arrival) {
    if (count == 0) return;
    m_size += count;
    m_stamps.push_back({m_dropped + m_size, arrival});
}

InputQueue::Front InputQueue::Peek(std::size_t count) const {
    count = std::min(count, m_size);
    Front front;
    if (count == 0) return front;
    const std::size_t first = std::min(count, m_capacity - m_head);
    front.first = {m_bytes.get() + m_head, first};
    front.second = {m_bytes.get(), count - first};
    front.arrival = m_stamps.front().arrival; // Drop() pops the stamps of bytes that are gone
    return front;
}

void InputQueue::Front::AppendTo(std::string& out) const {
    out.reserve(out.size() + size());
    out.append(first.data(), first.size());
    out.append(second.data(), second.size());
}

void InputQueue::Drop(std::size_t count) {
    m_head = (m_head + count) % m_capacity;
    m_size -= count;
    m_dropped += count;
    while (!m_stamps.empty() && m_stamps.front().end <= m_dropped)
        m_stamps.pop_front();
}

} // namespace tamsel
