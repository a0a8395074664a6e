// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <vector>

namespace tamsel {

// The lines of the pane that the program wrote itself (echoed sends, the reopen gap mark), so
// they are drawn apart from received text. A sorted list of line numbers, kept in step with the
// user's edits; empty, and costing nothing, until a line is marked.
class MarkedLines {
public:
    bool Empty() const { return m_lines.empty(); }
    bool Marked(std::size_t line) const;
    std::size_t Count() const { return m_lines.size(); }
    // The k-th marked line, and how many marked lines come before `line`.
    std::size_t At(std::size_t k) const { return m_lines[k]; }
    std::size_t CountBefore(std::size_t line) const;
    // Marks lines [from, to); they come after every line marked so far.
    void Mark(std::size_t from, std::size_t to);
    // An edit joined lines [from, removedTo] into line `from`, then split it into lines
    // [from, insertedTo]. The head of line `from` stays there and keeps its mark, unless the edit
    // began at its start: then the tail of line `removedTo`, now ending line `insertedTo`, takes
    // that line's mark along. Other removed lines lose theirs, new ones have none, and the lines
    // after move with the text.
    void Edited(std::size_t from, bool fromLineStart, std::size_t removedTo, std::size_t insertedTo);
    void Clear() { m_lines.clear(); }

private:
    std::vector<std::size_t> m_lines;
};

} // namespace tamsel
