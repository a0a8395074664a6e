// SPDX-License-Identifier: GPL-3.0-or-later
#include "plot/SampleStore.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace tamsel {

// Turns text lines into columns of numbers, one column per series and one row per line that holds
// values. AddLine matches each value to a series, fills the gaps with NaN and appends to every
// column, so row n means the same line in each. Times are kept apart as 16-bit offsets from block
// bases and never decrease, which lets RowAt and TimeOf use binary search.
bool SampleStore::AddLine(std::int64_t micros, std::string_view line) {
    if (!ParseLineValues(line, m_parsed)) {
        ++m_skipped;
        return false;
    }
    m_row.assign(m_series.size(), NAN);
    // New places hold kMaxSeries, which is never a valid index, so their first use falls through
    // to the lookup by name.
    m_order.resize(m_parsed.size(), kMaxSeries);
    for (std::size_t k = 0; k < m_parsed.size(); ++k) {
        const LineValue& value = m_parsed[k];
        // A device names its values in the same order line after line: the series of the k-th
        // value of the line before is tried first, which spares a lookup by name.
        char digits[16];
        const std::string_view name =
            value.label.empty()
                ? std::string_view(
                      digits, static_cast<std::size_t>(
                                  std::to_chars(digits, digits + sizeof digits, value.position).ptr - digits))
                : value.label;
        std::size_t series = m_order[k];
        if (series >= m_series.size() || m_series[series]->name != name) series = SeriesFor(name);
        m_order[k] = series;
        if (series == kMaxSeries) {
            ++m_dropped;
            continue;
        }
        if (series >= m_row.size()) m_row.resize(series + 1, NAN);
        // If a line repeats a name, its last value wins.
        m_row[series] = value.value;
    }
    // Every column grows before any is written, so running out of memory leaves the rows whole.
    const std::size_t row = Rows();
    for (auto& series : m_series)
        series->values.Reserve(row + 1);
    m_offsets.Reserve(row + 1);
    for (std::size_t s = 0; s < m_series.size(); ++s) {
        Series& series = *m_series[s];
        series.values.push_back(m_row[s]);
        series.pyramid.Grew(series.values.data(), row + 1);
        if (!std::isnan(m_row[s])) ++m_samples;
    }
    AddTime(micros);
    return true;
}

// Returns the index for a name, creating the series if needed, or kMaxSeries when the store is
// full. The lookup comes first, so known names still resolve in a full store.
std::size_t SampleStore::SeriesFor(std::string_view label) {
    const std::string name(label);
    if (const auto found = m_index.find(name); found != m_index.end()) return found->second;
    if (m_series.size() == kMaxSeries) return kMaxSeries;
    auto series = std::make_unique<Series>();
    series->name = name;
    // A series seen late has no value on the rows before it.
    series->values.Resize(Rows());
    std::fill_n(series->values.data(), Rows(), NAN);
    // Replays the growth one full leaf at a time, as if the NaN rows had arrived singly; two and a
    // half leaves of rows give two calls.
    for (std::size_t row = MinMaxPyramid::kLeaf; row <= Rows(); row += MinMaxPyramid::kLeaf)
        series->pyramid.Grew(series->values.data(), row);
    m_series.push_back(std::move(series));
    m_index.emplace(name, m_series.size() - 1);
    return m_series.size() - 1;
}

void SampleStore::AddTime(std::int64_t micros) {
    const std::size_t row = Rows();
    // The system clock can step back; such a row takes the time of the row before it, keeping the
    // order the searches need.
    if (row > 0) micros = std::max(micros, TimeOf(row - 1));
    // An offset must fit 16 bits: with base 1000, time 66535 is stored as 65535, while 66536 opens
    // a new block.
    if (m_blocks.empty() || micros - m_blocks.back().base > std::int64_t{UINT16_MAX})
        m_blocks.push_back({row, micros});
    m_offsets.push_back(static_cast<std::uint16_t>(micros - m_blocks.back().base));
}

// The row must exist. Its block is the one before the first block that starts past it.
std::int64_t SampleStore::TimeOf(std::size_t row) const {
    const auto block = std::upper_bound(m_blocks.begin(), m_blocks.end(), row,
                                        [](std::size_t r, const Block& b) { return r < b.firstRow; });
    return std::prev(block)->base + m_offsets[row];
}

// Gives the first row at or after the time, or Rows() if there is none. With rows at 1000, 1500,
// 1900 and 70000, the last opens a second block; 1500 gives row 1, and 5000 runs past the first
// block's offsets to row 3.
std::size_t SampleStore::RowAt(std::int64_t micros) const {
    // The last block starting before `micros`, then the offsets inside it.
    const auto after = std::partition_point(m_blocks.begin(), m_blocks.end(),
                                            [&](const Block& b) { return b.base < micros; });
    if (after == m_blocks.begin()) return 0;
    const Block& block = *std::prev(after);
    const std::size_t end = after == m_blocks.end() ? Rows() : after->firstRow;
    const std::uint16_t* first = m_offsets.data() + block.firstRow;
    // Kept at 64 bits, since a time in the gap between blocks can lie more than 65535 past the
    // base.
    const std::int64_t offset = micros - block.base;
    return block.firstRow +
           static_cast<std::size_t>(std::partition_point(first, m_offsets.data() + end,
                                                         [&](std::uint16_t o) { return o < offset; }) -
                                    first);
}

MinMax SampleStore::Range(std::size_t series, std::size_t beginRow, std::size_t endRow) const {
    const Series& s = *m_series[series];
    return s.pyramid.Range(s.values.data(), beginRow, endRow);
}

std::size_t SampleStore::Bytes() const {
    std::size_t bytes = m_offsets.size() * sizeof(std::uint16_t) + m_blocks.capacity() * sizeof(Block);
    for (const auto& series : m_series)
        bytes += series->values.size() * sizeof(double) + series->pyramid.Bytes();
    return bytes;
}

} // namespace tamsel
