// SPDX-License-Identifier: GPL-3.0-or-later
#include "pane/MarkedLines.h"

#include <algorithm>

namespace tamsel {

// Lookups are binary searches, which rely on Mark and Edited keeping the list sorted and free of
// duplicates.
bool MarkedLines::Marked(std::size_t line) const {
    return std::binary_search(m_lines.begin(), m_lines.end(), line);
}

std::size_t MarkedLines::CountBefore(std::size_t line) const {
    return static_cast<std::size_t>(std::lower_bound(m_lines.begin(), m_lines.end(), line) - m_lines.begin());
}

void MarkedLines::Mark(std::size_t from, std::size_t to) {
    // A line not above the last mark is skipped, so order holds.
    for (std::size_t line = from; line < to; ++line)
        if (m_lines.empty() || m_lines.back() < line) m_lines.push_back(line);
}

void MarkedLines::Edited(std::size_t from, bool fromLineStart, std::size_t removedTo,
                         std::size_t insertedTo) {
    if (m_lines.empty() || (removedTo == from && insertedTo == from)) return;
    // Read first, since the erase below drops this mark.
    const bool tailMarked = fromLineStart && Marked(removedTo);
    const auto lost = std::lower_bound(m_lines.begin(), m_lines.end(), fromLineStart ? from : from + 1);
    const auto kept = std::upper_bound(lost, m_lines.end(), removedTo);
    // These all exceed removedTo, so the subtraction cannot wrap.
    for (auto it = kept; it != m_lines.end(); ++it)
        *it = *it - removedTo + insertedTo;
    const auto at = m_lines.erase(lost, kept);
    // Marks 2, 5, 9 with from 4 at line start, removedTo 5 and insertedTo 7 become 2, 7, 11.
    if (tailMarked) m_lines.insert(at, insertedTo);
}

} // namespace tamsel
