// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "lines/MappedArray.h"
#include "plot/LineValues.h"
#include "plot/MinMaxPyramid.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace tamsel {

// Every value the plot has been given, as columns: one time per line that held a number (a row),
// and per series one double per row, NaN where the row has no value for it. A row's time costs
// 2 bytes, microseconds after the start of its block; a block (16 bytes) starts wherever that
// count would pass 65 ms, so lines that come faster than 15 a second cost about 2.25 bytes of
// time each. A value costs 8 bytes, the min/max pyramid about 0.3 more.
// Times never go backwards: a row stamped earlier than the one before gets that one's time.
class SampleStore {
public:
    static constexpr std::size_t kMaxSeries = 32; // a line of junk must not make thousands of series

    enum class MarkKind { PortOpened, Cleared };
    struct Mark {
        std::int64_t micros;
        MarkKind kind;
    };

    // One line's values at `micros` (since the epoch); false when the line held no number.
    bool AddLine(std::int64_t micros, std::string_view line);
    void AddMark(std::int64_t micros, MarkKind kind) { m_marks.push_back({micros, kind}); }

    std::size_t Rows() const { return m_offsets.size(); }
    std::size_t SeriesCount() const { return m_series.size(); }
    const std::string& Name(std::size_t series) const { return m_series[series]->name; }
    const double* Values(std::size_t series) const { return m_series[series]->values.data(); }
    std::int64_t TimeOf(std::size_t row) const;
    // The first row at or after `micros` (Rows() when none).
    std::size_t RowAt(std::int64_t micros) const;
    MinMax Range(std::size_t series, std::size_t beginRow, std::size_t endRow) const;
    const std::vector<Mark>& Marks() const { return m_marks; }
    std::uint64_t SkippedLines() const { return m_skipped; }
    std::uint64_t DroppedValues() const { return m_dropped; }
    std::uint64_t Samples() const { return m_samples; }
    // Bytes the time and value columns and the pyramids hold.
    std::size_t Bytes() const;

private:
    struct Series {
        std::string name;
        MappedArray<double> values;
        MinMaxPyramid pyramid;
    };
    struct Block {
        std::size_t firstRow;
        std::int64_t base;
    };

    // The series of that name (a label, or an unlabelled value's position), made on first sight;
    // kMaxSeries when there is no room.
    std::size_t SeriesFor(std::string_view name);
    void AddTime(std::int64_t micros);

    std::vector<std::unique_ptr<Series>> m_series;
    std::unordered_map<std::string, std::size_t> m_index;
    MappedArray<std::uint16_t> m_offsets;
    std::vector<Block> m_blocks;
    std::vector<Mark> m_marks;
    std::vector<LineValue> m_parsed;
    std::vector<double> m_row;
    std::vector<std::size_t> m_order; // the series of each value of the last line
    std::uint64_t m_skipped = 0;
    std::uint64_t m_dropped = 0;
    std::uint64_t m_samples = 0;
};

} // namespace tamsel
