// SPDX-License-Identifier: GPL-3.0-or-later
#include "pane/PaneCursor.h"

namespace tamsel {

PaneCursor PaneCursor::Selection(Pos anchor, Pos caret) {
    // Equal places are a bare caret, which does not hold the follow.
    return {caret, anchor, false, std::nullopt, MovedBy::User, anchor != caret};
}

PaneCursor PaneCursor::WordAt(std::string_view line, Pos at) {
    // The column is cut to the line's length because the loops index from it. In "ab cde" column 4
    // gives from 3 and to 6.
    std::size_t from = std::min(at.col, line.size()), to = from;
    while (from > 0 && line[from - 1] != ' ')
        --from;
    while (to < line.size() && line[to] != ' ')
        ++to;
    return {{at.line, to}, {at.line, from}, to > from, std::nullopt, MovedBy::User, to > from};
}

PaneCursor PaneCursor::MovedTo(Place to, bool extendSelection, std::optional<std::size_t> goalCell) const {
    const Pos anchor = extendSelection ? m_anchor : to.pos;
    // Moving without a selection never releases a hold; BackAt does that.
    return {to.pos, anchor, to.rowEnd, goalCell, MovedBy::User, m_holds || anchor != to.pos};
}

PaneCursor PaneCursor::Holding() const {
    PaneCursor held = *this;
    held.m_holds = true;
    return held;
}

PaneCursor PaneCursor::BackAt(Pos end) const {
    PaneCursor back = *this;
    if (!HasSelection() && m_caret == end) back.m_holds = false;
    return back;
}

PaneCursor PaneCursor::AfterReceive(Pos end, bool following) const {
    // Returning the old value also keeps who moved the caret last.
    if (!following || m_holds) return *this;
    return {end, end, false, std::nullopt, MovedBy::Receive, false};
}

} // namespace tamsel
