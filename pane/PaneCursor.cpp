// SPDX-License-Identifier: GPL-3.0-or-later
#include "pane/PaneCursor.h"

namespace tamsel {

PaneCursor PaneCursor::Selection(Pos anchor, Pos caret) {
    return {caret, anchor, false, std::nullopt, MovedBy::User};
}

PaneCursor PaneCursor::WordAt(std::string_view line, Pos at) {
    std::size_t from = std::min(at.col, line.size()), to = from;
    while (from > 0 && line[from - 1] != ' ')
        --from;
    while (to < line.size() && line[to] != ' ')
        ++to;
    return {{at.line, to}, {at.line, from}, to > from, std::nullopt, MovedBy::User};
}

PaneCursor PaneCursor::MovedTo(Place to, bool extendSelection, std::optional<std::size_t> goalCell) const {
    return {to.pos, extendSelection ? m_anchor : to.pos, to.rowEnd, goalCell, MovedBy::User};
}

PaneCursor PaneCursor::AfterReceive(Pos end) const {
    return {end, end, false, std::nullopt, MovedBy::Receive};
}

} // namespace tamsel
