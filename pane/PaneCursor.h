// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "lines/LineStore.h"
#include "pane/RowLayout.h"

#include <algorithm>
#include <cstddef>
#include <optional>
#include <string_view>

namespace tamsel {

// The output pane's caret and selection, and what depends on them, as one value: the caret,
// the anchor (the selection is the text between the two), whether a caret on a row boundary is
// shown at the end of the earlier row, the cell Up and Down keep to, who moved it last, and
// whether the user's place holds the follow of new lines.
// Each change makes a new value from the old one, so the pane can replace its cursor in one
// step and signal the change only once the whole of it is in place.
class PaneCursor {
public:
    using Pos = LineStore::Pos;
    using Place = RowLayout::Caret;

    enum class MovedBy {
        Nobody,  // the text is new: start-up, Clear(), setPlainText()
        User,    // the user, or the program on the user's behalf (Find, assistive technology)
        Receive, // received text
    };

    // At the start of a new text, nothing selected.
    PaneCursor() = default;

    // The caret and the anchor at the two ends of a selection (or at one place), by the user.
    // A selection holds the follow.
    static PaneCursor Selection(Pos anchor, Pos caret);
    // A double click at `at`, on `line`: selects the word there (the run of bytes other than
    // space around it) with the caret after it, on the word's row when the word ends a row.
    static PaneCursor WordAt(std::string_view line, Pos at);

    // The caret moved to `to` by the user; the anchor stays where it is when the selection is
    // extended (Shift, a drag), else it moves too. Only Up and Down pass the cell they keep to.
    // A held follow stays held; a selection made here holds it.
    PaneCursor MovedTo(Place to, bool extendSelection, std::optional<std::size_t> goalCell = {}) const;
    // The same place, holding the follow: the user put the caret there (a click, an edit).
    PaneCursor Holding() const;
    // The follow is held no longer once the user is back at the end of the text (`end`) with
    // nothing selected.
    PaneCursor BackAt(Pos end) const;
    // Where the cursor is after received text that ends at `end`. The whole rule for the caret
    // while lines arrive is here: when following, and the user's place does not hold the follow,
    // the caret goes to the end of the text and the selection ends; otherwise both stay.
    PaneCursor AfterReceive(Pos end, bool following) const;

    Pos Caret() const { return m_caret; }
    Pos Anchor() const { return m_anchor; }
    Place CaretPlace() const { return {m_caret, m_rowEnd}; }
    std::optional<std::size_t> GoalCell() const { return m_goalCell; }
    MovedBy By() const { return m_by; }
    bool MovedByReceive() const { return m_by == MovedBy::Receive; }
    bool HoldsFollow() const { return m_holds; }

    bool HasSelection() const { return m_anchor != m_caret; }
    Pos SelectionStart() const { return std::min(m_anchor, m_caret); }
    Pos SelectionEnd() const { return std::max(m_anchor, m_caret); }

    friend bool operator==(const PaneCursor&, const PaneCursor&) = default;

private:
    PaneCursor(Pos caret, Pos anchor, bool rowEnd, std::optional<std::size_t> goalCell, MovedBy by,
               bool holds)
        : m_caret(caret), m_anchor(anchor), m_rowEnd(rowEnd), m_goalCell(goalCell), m_by(by), m_holds(holds) {
    }

    Pos m_caret;
    Pos m_anchor;
    bool m_rowEnd = false;
    std::optional<std::size_t> m_goalCell;
    MovedBy m_by = MovedBy::Nobody;
    bool m_holds = false;
};

} // namespace tamsel
