#pragma once

#include <cstddef>
#include <cstring>
#include <new>
#include <sys/mman.h>
#include <type_traits>

namespace tamsel {

// A growable array of plain values in its own anonymous mapping. Growth is mremap: no copy,
// no second buffer held during growth, and address space reserved ahead costs no memory until
// it is written. Clear() returns the memory to the system.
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

    void Append(const T* values, std::size_t count) { Insert(m_size, values, count); }

    // Makes room for `count` values at `at` (moving the tail) and copies them there.
    void Insert(std::size_t at, const T* values, std::size_t count) {
        if (count == 0) return;
        Reserve(m_size + count);
        std::memmove(m_data + at + count, m_data + at, (m_size - at) * sizeof(T));
        std::memcpy(m_data + at, values, count * sizeof(T));
        m_size += count;
    }

    void Erase(std::size_t at, std::size_t count) {
        if (count == 0) return; // an empty array has no mapping: memmove must not see null
        std::memmove(m_data + at, m_data + at + count, (m_size - at - count) * sizeof(T));
        m_size -= count;
    }

    void Clear() {
        if (m_data) ::munmap(m_data, m_capacityBytes);
        m_data = nullptr;
        m_size = 0;
        m_capacityBytes = 0;
    }

private:
    void Reserve(std::size_t count) {
        if (count * sizeof(T) <= m_capacityBytes) return;
        std::size_t bytes = m_capacityBytes ? m_capacityBytes : kFirstMapping;
        while (bytes < count * sizeof(T))
            bytes *= 2;
        void* p = m_data ? ::mremap(m_data, m_capacityBytes, bytes, MREMAP_MAYMOVE)
                         : ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (p == MAP_FAILED) throw std::bad_alloc();
        m_data = static_cast<T*>(p);
        m_capacityBytes = bytes;
    }

    static constexpr std::size_t kFirstMapping = 64 * 1024;
    T* m_data = nullptr;
    std::size_t m_size = 0;
    std::size_t m_capacityBytes = 0;
};

} // namespace tamsel
