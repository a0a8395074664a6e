// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "lines/LineStore.h"
#include "text/Cells.h"

#include <compare>
#include <cstddef>
#include <vector>

namespace tamsel {

// How the pane's lines wrap into visual rows of a fixed number of cells. With the plain rule
// (Latin-1, escapes shown) every byte takes one cell, control bytes too (they are drawn as a box
// of the same width), and a row holds `columns` bytes, the last row of a line what is left.
// Another CellRule counts the cells of text/Cells.h: a row ends before the character that would
// not fit, and its escapes and accents stay on the row of the character before them. A line has
// at least one row. Columns are always byte offsets; cells are what the rule makes of them.
//
// A position on a row boundary inside a line is both the end of one row and the start of the
// next; a Caret says which: `rowEnd` puts it at the end of the earlier row. The painter, the
// hit test, the keys and the scroll bar all count rows here.
class RowLayout {
public:
    using Pos = LineStore::Pos;

    struct Row {
        std::size_t line = 0;
        std::size_t row = 0; // 0 = the line's first visual row
        friend bool operator==(Row, Row) = default;
        friend auto operator<=>(Row, Row) = default;
    };

    struct Caret {
        Pos pos;
        bool rowEnd = false; // on a row boundary: shown at the end of the earlier row
        friend bool operator==(Caret, Caret) = default;
    };

    RowLayout(const LineStore& store, std::size_t columns, CellRule rule = {})
        : m_store(&store), m_columns(columns > 0 ? columns : 1), m_rule(rule) {}

    std::size_t Columns() const { return m_columns; }
    CellRule Rule() const { return m_rule; }
    std::size_t Rows(std::size_t line) const;
    // The byte where the row starts in its line.
    std::size_t RowStart(Row r) const;
    std::size_t RowLength(Row r) const; // bytes on the row
    // The last row of the last line ({0, 0} when there are no lines).
    Row LastRow() const;

    Row RowOf(Caret c) const;
    // The caret's cell on its row, 0..Columns().
    std::size_t CellOf(Caret c) const;

    // `n` rows earlier or later, stopping at the first and the last row.
    Row Back(Row from, std::size_t n) const;
    Row Forward(Row from, std::size_t n) const;
    // Rows from `from` down to `to` (negative when `to` is above), counted no further than
    // `limit` rows either way.
    long long Distance(Row from, Row to, std::size_t limit) const;

    // The caret at `cell` of a row, or at the row's end when the row is shorter.
    Caret At(Row r, std::size_t cell) const;
    Caret Home(Caret c) const { return {{c.pos.line, RowStart(RowOf(c))}, false}; }
    Caret End(Caret c) const;
    // `n` rows down (n > 0) or up, at `cell` on the row reached. Down from the last row goes
    // to the end of the text, up from the first row to its start.
    Caret Vertical(Caret c, long long n, std::size_t cell) const;

private:
    // Where each row of a line starts, by the cell rule; the last line asked is kept, as a
    // paint or a key asks about the same line many times.
    const std::vector<std::size_t>& Starts(std::size_t line) const;
    bool OneRow(std::size_t line) const {
        return m_store->LineLength(line) <= m_columns; // a byte never takes more than one cell
    }

    const LineStore* m_store;
    std::size_t m_columns;
    CellRule m_rule;
    mutable std::size_t m_startsLine = SIZE_MAX;
    mutable std::vector<std::size_t> m_starts;
};

} // namespace tamsel
