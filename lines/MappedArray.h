// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "lines/MemoryBudget.h"

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>
#include <optional>
#include <sys/mman.h>
#include <type_traits>
#include <unistd.h>

namespace tamsel {

namespace mapped {
inline std::atomic<std::size_t> g_mappedBytes{0};
inline std::atomic<std::size_t> g_limit{SIZE_MAX};
} // namespace mapped

// Test seam for running out of memory: while a GrowthLimit lives, any MappedArray growth that
// would map more than `extraBytes` beyond what all MappedArrays of the process map at its
// construction is refused exactly as a failed mmap/mremap is: a smaller growth is tried, and
// std::bad_alloc thrown when even the one needed does not fit. GrowthLimit{} makes the next
// growth fail. Limits nest; the destructor restores the previous one. GUI thread only.
class GrowthLimit {
public:
    explicit GrowthLimit(std::size_t extraBytes = 0)
        : m_previous(mapped::g_limit.exchange(mapped::g_mappedBytes.load() + extraBytes)) {}
    ~GrowthLimit() { mapped::g_limit.store(m_previous); }
    GrowthLimit(const GrowthLimit&) = delete;
    GrowthLimit& operator=(const GrowthLimit&) = delete;

private:
    std::size_t m_previous;
};

// A growable array of plain values in its own anonymous mapping. Growth is mremap: no copy,
// no second buffer held during growth, and address space reserved ahead costs no memory until
// it is written. Shrinking hands whole unused pages back; Clear() returns the mapping. Every
// operation that grows either succeeds or throws std::bad_alloc with the array unchanged.
template <class T> class MappedArray {
    static_assert(std::is_trivially_copyable_v<T>);

public:
    MappedArray() = default;
    ~MappedArray() { Clear(); }
    MappedArray(const MappedArray&) = delete;
    MappedArray& operator=(const MappedArray&) = delete;

    std::size_t size() const { return m_size; }
    bool empty() const { return m_size == 0; }
    T* data() { return m_data; }
    const T* data() const { return m_data; }
    T& operator[](std::size_t i) { return m_data[i]; }
    const T& operator[](std::size_t i) const { return m_data[i]; }

    void push_back(T value) {
        Reserve(m_size + 1);
        m_data[m_size++] = value;
    }

    void Append(const T* values, std::size_t count) {
        if (count == 0) return; // an unmapped array has a null data(): memcpy must not see it
        Reserve(m_size + count);
        std::memcpy(m_data + m_size, values, count * sizeof(T));
        m_size += count;
    }

    // Growing leaves the new values as the memory holds them (zero if never written).
    void Resize(std::size_t count) {
        Reserve(count);
        if (count < m_size) Release(count, m_size);
        m_size = count;
    }

    // Makes sure `count` values fit without further growth. The mapping doubles up to
    // kSteadyStep, then grows by kSteadyStep or an eighth, whichever is more: appending stays
    // cheap, and little mapped room is left unused. When the system (or the test limit) refuses
    // that much, it grows by less, down to what `count` needs, so that the last of the memory
    // can hold values too.
    void Reserve(std::size_t count) {
        // Only the check stays on the append path, where it is inlined.
        if (count > SIZE_MAX / sizeof(T) / 2 || count * sizeof(T) > m_capacityBytes) Grow(count);
    }

    // Hands the whole pages inside values [from, to) back to the system; they read as zero after.
    void Release(std::size_t from, std::size_t to) {
        const std::size_t begin = (from * sizeof(T) + Page() - 1) / Page() * Page(),
                          end = to * sizeof(T) / Page() * Page();
        if (begin < end) ::madvise(reinterpret_cast<char*>(m_data) + begin, end - begin, MADV_DONTNEED);
    }

    void Clear() {
        if (m_data) ::munmap(m_data, m_capacityBytes);
        mapped::g_mappedBytes -= m_capacityBytes;
        m_data = nullptr;
        m_size = 0;
        m_capacityBytes = 0;
    }

private:
    static constexpr std::size_t kFirstMapping = 64 * 1024;
    static constexpr std::size_t kSteadyStep = 64 << 20; // doubling up to here
    static constexpr std::size_t kLeftForOthers = 16 << 20;

    static std::size_t Page() {
        static const std::size_t page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
        return page;
    }

    // Reserve's slow part: grows to a size the system grants, or throws std::bad_alloc.
    void Grow(std::size_t count) {
        if (count > SIZE_MAX / sizeof(T) / 2) throw std::bad_alloc(); // the size in bytes would wrap
        const std::size_t needed = (count * sizeof(T) + Page() - 1) / Page() * Page();
        std::size_t bytes = m_capacityBytes ? m_capacityBytes : kFirstMapping;
        while (bytes < needed)
            bytes += std::min(bytes, std::max(kSteadyStep, bytes / 8 / Page() * Page()));
        // Under a memory cgroup, written pages count against its limit, and past it the kernel
        // ends the program: a growth is taken only while the limit leaves room for all of it.
        const std::optional<std::uint64_t> cgroupRoom = CgroupMemoryRoom(); // read once per growth
        while (!GrowTo(bytes, cgroupRoom)) {
            if (bytes == needed) throw std::bad_alloc();
            bytes = std::max(needed, (m_capacityBytes + (bytes - m_capacityBytes) / 2) / Page() * Page());
        }
    }

    // Maps `bytes` in all, keeping the values; false, with the values unchanged, when refused.
    // A growth that would leave the rest of the program less than kLeftForOthers of address
    // space is taken back: it needs some to show that memory ran out, and to go on running.
    bool GrowTo(std::size_t bytes, const std::optional<std::uint64_t>& cgroupRoom) {
        if (mapped::g_mappedBytes.load() - m_capacityBytes + bytes > mapped::g_limit.load()) return false;
        if (cgroupRoom && bytes - m_capacityBytes + kLeftForOthers > *cgroupRoom) return false;
        void* p = m_data ? ::mremap(m_data, m_capacityBytes, bytes, MREMAP_MAYMOVE)
                         : ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (p == MAP_FAILED) return false;
        void* room =
            ::mmap(nullptr, kLeftForOthers, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
        if (room == MAP_FAILED) {
            if (m_data) // shrinking in place cannot fail; the values may have moved with the growth
                m_data = static_cast<T*>(::mremap(p, bytes, m_capacityBytes, 0));
            else
                ::munmap(p, bytes);
            return false;
        }
        ::munmap(room, kLeftForOthers);
        // Huge pages where the system allows them: appends and bulk copies fault 512 times less.
        ::madvise(p, bytes, MADV_HUGEPAGE);
        mapped::g_mappedBytes += bytes - m_capacityBytes;
        m_data = static_cast<T*>(p);
        m_capacityBytes = bytes;
        return true;
    }

    T* m_data = nullptr;
    std::size_t m_size = 0;
    std::size_t m_capacityBytes = 0;
};

} // namespace tamsel
