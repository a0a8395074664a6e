// SPDX-License-Identifier: GPL-3.0-or-later
#include "plot/MinMaxPyramid.h"

namespace tamsel {

// Builds min/max blocks over a growing column and answers ranges from them. Grew has to be called
// after every single value, because it acts only when the count is a multiple of kLeaf. Range
// climbs the same levels, reading entries at the ragged ends of each.
void MinMaxPyramid::Grew(const double* values, std::size_t count) {
    if (count % kLeaf != 0) return;
    MinMax block;
    for (std::size_t i = count - kLeaf; i < count; ++i)
        block.Add(values[i]);
    for (std::size_t level = 0;; ++level) {
        if (m_levels.size() == level) m_levels.emplace_back();
        std::vector<MinMax>& entries = m_levels[level];
        entries.push_back(block);
        // The eighth entry completes a group: after 512 values, level 1 gets its first entry.
        if (entries.size() % kFan != 0) return;
        block = MinMax();
        for (std::size_t i = entries.size() - kFan; i < entries.size(); ++i)
            block.Add(entries[i]);
    }
}

MinMax MinMaxPyramid::Range(const double* values, std::size_t begin, std::size_t end) const {
    MinMax result;
    // The ragged ends, value by value, until both ends sit on block boundaries.
    while (begin < end && begin % kLeaf != 0)
        result.Add(values[begin++]);
    while (end > begin && end % kLeaf != 0)
        result.Add(values[--end]);
    // For [60, 200) the loops above read 60..63 and 192..199, leaving blocks 1 and 2.
    begin /= kLeaf;
    end /= kLeaf;
    for (std::size_t level = 0; begin < end; ++level) {
        const std::vector<MinMax>& entries = m_levels[level];
        // The top level is read to the end, so no level above it is asked for.
        const bool top = level + 1 == m_levels.size();
        while (begin < end && (top || begin % kFan != 0))
            result.Add(entries[begin++]);
        while (end > begin && end % kFan != 0)
            result.Add(entries[--end]);
        begin /= kFan;
        end /= kFan;
    }
    return result;
}

std::size_t MinMaxPyramid::Bytes() const {
    std::size_t bytes = 0;
    for (const std::vector<MinMax>& entries : m_levels)
        bytes += entries.capacity() * sizeof(MinMax);
    return bytes;
}

} // namespace tamsel
