// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <span>
#include <string>

namespace tamsel {

// A bounded ring of received bytes with the time each read brought them. One writer fills the
// free span it was given and commits it; one reader copies the front and drops it. The caller
// locks around the calls; the copying in and out may run outside the lock, because the writer
// only ever writes free space and the reader only reads committed bytes.
class InputQueue {
public:
    using Time = std::chrono::system_clock::time_point;

    explicit InputQueue(std::size_t capacity);

    std::size_t Size() const { return m_size; }
    std::size_t Capacity() const { return m_capacity; }

    // The writer's: the free space after the last byte, in one piece, up to the ring's end;
    // empty when full.
    std::span<char> FreeSpan();
    // The first `count` bytes of FreeSpan() were written; they arrived at `arrival`.
    void Commit(std::size_t count, Time arrival);

    // The first min(count, Size()) bytes, in one or two pieces, and when the first came in.
    struct Front {
        std::span<const char> first, second;
        Time arrival{};
        std::size_t size() const { return first.size() + second.size(); }
        void AppendTo(std::string& out) const;
    };
    Front Peek(std::size_t count) const;
    // Forgets the first `count` bytes (count <= Size()).
    void Drop(std::size_t count);

private:
    struct Stamp {
        std::uint64_t end; // bytes committed up to and including this read
        Time arrival;
    };
    std::unique_ptr<char[]> m_bytes; // pages never written cost no memory
    std::size_t m_capacity;
    std::size_t m_head = 0; // where the first byte is
    std::size_t m_size = 0;
    std::uint64_t m_dropped = 0; // bytes dropped so far
    std::deque<Stamp> m_stamps;  // one per commit still in the ring
};

} // namespace tamsel
