// SPDX-License-Identifier: GPL-3.0-or-later
#include "pane/RowLayout.h"

#include <algorithm>

namespace tamsel {

// Gives the byte offset at which each row of the line starts, the first being 0. Only the last
// line asked for is kept, so the reference holds just until a call for another line, and the kept
// starts are right only while that line's text is unchanged.
const std::vector<std::size_t>& RowLayout::Starts(std::size_t line) const {
    if (m_startsLine == line) return m_starts;
    m_startsLine = line;
    m_starts.assign(1, 0);
    const std::string_view text = m_store->Line(line);
    std::size_t cells = 0, boundary = 0; // boundary: after the last character and its accents
    for (std::size_t i = 0; i < text.size();) {
        const Cell c = CellAt(text, i, m_rule);
        // Characters of no width never open a row, and cells > 0 lets one wider than the whole row
        // stand alone instead of leaving an empty row before it.
        if (c.width > 0 && cells > 0 && cells + c.width > m_columns) {
            // The row starts at the boundary, not at i, so escapes just before the wrapped
            // character go with it to the new row.
            m_starts.push_back(boundary);
            cells = 0;
        }
        cells += c.width;
        i += c.bytes;
        if (c.kind != Cell::Kind::Escape) boundary = i;
    }
    return m_starts;
}

std::size_t RowLayout::Rows(std::size_t line) const {
    if (m_rule.Plain()) {
        const std::size_t length = m_store->LineLength(line);
        // Rounds up: at 80 columns, 80 bytes take one row and 81 take two.
        return length == 0 ? 1 : (length + m_columns - 1) / m_columns;
    }
    return OneRow(line) ? 1 : Starts(line).size();
}

std::size_t RowLayout::RowStart(Row r) const {
    if (m_rule.Plain()) return r.row * m_columns;
    // A row past the last one starts at the line's end, so its length comes out as 0.
    if (r.row == 0 || OneRow(r.line)) return r.row == 0 ? 0 : m_store->LineLength(r.line);
    const auto& starts = Starts(r.line);
    return r.row < starts.size() ? starts[r.row] : m_store->LineLength(r.line);
}

std::size_t RowLayout::RowLength(Row r) const {
    const std::size_t length = m_store->LineLength(r.line);
    // The cut to the line's length keeps the unsigned subtractions below from wrapping.
    const std::size_t start = std::min(length, RowStart(r));
    if (m_rule.Plain()) return std::min(m_columns, length - start);
    return (r.row + 1 < Rows(r.line) ? RowStart({r.line, r.row + 1}) : length) - start;
}

std::size_t RowLayout::CellOf(Caret c) const {
    const std::size_t start = RowStart(RowOf(c));
    if (m_rule.Plain()) return c.pos.col - start;
    return CellsIn(m_store->Line(c.pos.line), start, c.pos.col, m_rule);
}

RowLayout::Row RowLayout::LastRow() const {
    if (m_store->LineCount() == 0) return {};
    const std::size_t last = m_store->LineCount() - 1;
    return {last, Rows(last) - 1};
}

RowLayout::Row RowLayout::RowOf(Caret c) const {
    if (m_store->LineCount() == 0) return {};
    if (!m_rule.Plain()) {
        if (OneRow(c.pos.line)) return {c.pos.line, 0};
        const auto& starts = Starts(c.pos.line);
        // Finds the last start not beyond the column: with starts 0, 10, 20, column 10 gives row
        // 1, or row 0 when rowEnd is set. The first start is 0, so the subtraction cannot go below
        // zero.
        std::size_t row = static_cast<std::size_t>(std::upper_bound(starts.begin(), starts.end(), c.pos.col) -
                                                   starts.begin()) -
                          1;
        if (c.rowEnd && row > 0 && c.pos.col == starts[row]) --row;
        return {c.pos.line, row};
    }
    std::size_t row = c.pos.col / m_columns;
    const std::size_t rows = Rows(c.pos.line);
    // With 160 bytes at 80 columns, column 160 divides to row 2, but the rows are 0 and 1.
    if (row >= rows)
        row = rows - 1; // the end of a line that fills its last row
    else if (c.rowEnd && row > 0 && c.pos.col % m_columns == 0)
        --row;
    return {c.pos.line, row};
}

RowLayout::Row RowLayout::Back(Row from, std::size_t n) const {
    while (n > from.row) {
        if (from.line == 0) return {0, 0};
        // Leaves this line by its row + 1 steps: from row 1 with n 3, one step remains from the
        // last row of the line before.
        n -= from.row + 1;
        --from.line;
        from.row = Rows(from.line) - 1;
    }
    return {from.line, from.row - n};
}

RowLayout::Row RowLayout::Forward(Row from, std::size_t n) const {
    const Row last = LastRow();
    while (n > 0 && from < last) {
        const std::size_t left = Rows(from.line) - 1 - from.row;
        if (left >= n) return {from.line, from.row + n};
        n -= left + 1;
        from = {from.line + 1, 0};
    }
    // Running past the last line ends the loop, and this brings the result back to the last row.
    return std::min(from, last);
}

long long RowLayout::Distance(Row from, Row to, std::size_t limit) const {
    const bool down = from <= to;
    Row a = down ? from : to;
    const Row b = down ? to : from;
    std::size_t rows = 0;
    // The walk stops once the limit is reached, so far-apart rows do not cost a visit to every
    // line between them.
    while (a.line < b.line && rows < limit) {
        rows += Rows(a.line) - a.row;
        a = {a.line + 1, 0};
    }
    if (a.line == b.line) rows += b.row - std::min(a.row, b.row);
    rows = std::min(rows, limit);
    return down ? static_cast<long long>(rows) : -static_cast<long long>(rows);
}

RowLayout::Caret RowLayout::At(Row r, std::size_t cell) const {
    if (m_store->LineCount() == 0) return {};
    if (m_rule.Plain()) {
        const std::size_t at = std::min(cell, RowLength(r));
        return {{r.line, RowStart(r) + at}, at == m_columns};
    }
    const std::string_view text = m_store->Line(r.line);
    const std::size_t start = RowStart(r), end = start + RowLength(r);
    std::size_t at = start, cells = 0;
    while (at < end) {
        const std::size_t next = NextStop(text, at, m_rule);
        cells += CellsIn(text, at, next, m_rule);
        // Stops before a character that would pass the cell: a two-cell one starting at cell 4
        // leaves the caret in front of it when cell 5 is asked for.
        if (cells > cell || next > end) break;
        at = next;
    }
    return {{r.line, at}, at == end && r.row + 1 < Rows(r.line)};
}

RowLayout::Caret RowLayout::End(Caret c) const {
    const Row r = RowOf(c);
    return At(r, RowLength(r));
}

RowLayout::Caret RowLayout::Vertical(Caret c, long long n, std::size_t cell) const {
    const Row from = RowOf(c);
    if (n > 0) {
        // Only from the last row does Down go to the end of the text; a longer move that runs out
        // of rows stops on the last row at the wanted cell. Up mirrors this at the first row.
        if (from == LastRow()) return {m_store->End(), false};
        return At(Forward(from, static_cast<std::size_t>(n)), cell);
    }
    if (from == Row{}) return {};
    return At(Back(from, static_cast<std::size_t>(-n)), cell);
}

} // namespace tamsel
