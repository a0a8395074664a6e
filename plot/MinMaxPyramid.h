// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <limits>
#include <vector>

namespace tamsel {

// The lowest and highest value of a range; empty when the range holds no number.
struct MinMax {
    double lo = std::numeric_limits<double>::infinity();
    double hi = -std::numeric_limits<double>::infinity();

    bool Empty() const { return lo > hi; }
    void Add(double v) {
        if (v < lo) lo = v; // NaN (a line without this series) fails both tests
        if (v > hi) hi = v;
    }
    void Add(const MinMax& m) {
        if (m.lo < lo) lo = m.lo;
        if (m.hi > hi) hi = m.hi;
    }
};

// Minimum and maximum of any range of a growing column in O(log n) steps, so a frame costs the
// same whatever the number of samples it covers. Level 0 holds the min/max of each block of
// kLeaf values; each further level combines kFan entries of the one below. Values not yet in a
// whole block are read from the column itself. Costs 16 bytes per kLeaf values, plus a seventh.
class MinMaxPyramid {
public:
    static constexpr std::size_t kLeaf = 64;
    static constexpr std::size_t kFan = 8;

    // The column gained a value: `values` is all of it, `count` its new length.
    void Grew(const double* values, std::size_t count);
    // Min/max of values[begin, end) of the column the pyramid was grown with.
    MinMax Range(const double* values, std::size_t begin, std::size_t end) const;
    void Clear() { m_levels.clear(); }
    std::size_t Bytes() const;

private:
    std::vector<std::vector<MinMax>> m_levels;
};

} // namespace tamsel
