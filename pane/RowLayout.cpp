// SPDX-License-Identifier: GPL-3.0-or-later
#include "pane/RowLayout.h"

#include <algorithm>

namespace tamsel {

std::size_t RowLayout::Rows(std::size_t line) const {
    const std::size_t length = m_store->LineLength(line);
    return length == 0 ? 1 : (length + m_columns - 1) / m_columns;
}

std::size_t RowLayout::RowLength(Row r) const {
    const std::size_t length = m_store->LineLength(r.line);
    const std::size_t start = std::min(length, RowStart(r));
    return std::min(m_columns, length - start);
}

RowLayout::Row RowLayout::LastRow() const {
    if (m_store->LineCount() == 0) return {};
    const std::size_t last = m_store->LineCount() - 1;
    return {last, Rows(last) - 1};
}

RowLayout::Row RowLayout::RowOf(Caret c) const {
    if (m_store->LineCount() == 0) return {};
    std::size_t row = c.pos.col / m_columns;
    const std::size_t rows = Rows(c.pos.line);
    if (row >= rows)
        row = rows - 1; // the end of a line that fills its last row
    else if (c.rowEnd && row > 0 && c.pos.col % m_columns == 0)
        --row;
    return {c.pos.line, row};
}

RowLayout::Row RowLayout::Back(Row from, std::size_t n) const {
    while (n > from.row) {
        if (from.line == 0) return {0, 0};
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
    return std::min(from, last);
}

long long RowLayout::Distance(Row from, Row to, std::size_t limit) const {
    const bool down = from <= to;
    Row a = down ? from : to;
    const Row b = down ? to : from;
    std::size_t rows = 0;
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
    const std::size_t at = std::min(cell, RowLength(r));
    return {{r.line, RowStart(r) + at}, at == m_columns};
}

RowLayout::Caret RowLayout::End(Caret c) const {
    const Row r = RowOf(c);
    return At(r, RowLength(r));
}

RowLayout::Caret RowLayout::Vertical(Caret c, long long n, std::size_t cell) const {
    const Row from = RowOf(c);
    if (n > 0) {
        if (from == LastRow()) return {m_store->End(), false};
        return At(Forward(from, static_cast<std::size_t>(n)), cell);
    }
    if (from == Row{}) return {};
    return At(Back(from, static_cast<std::size_t>(-n)), cell);
}

} // namespace tamsel
