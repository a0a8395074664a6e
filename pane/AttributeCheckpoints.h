// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "lines/LineStore.h"
#include "text/Cells.h"
#include "text/Sgr.h"

#include <cstddef>
#include <vector>

namespace tamsel {

// The SGR attributes in force at the start of a line, as a scan from the first line would give
// them, without that scan: the attributes at the start of every kSpacing-th line are kept
// (12 bytes per kSpacing lines), so an answer scans at most kSpacing lines for escapes. They are
// worked out when first asked, and only from lines before the one asked, which received text
// never changes again; an edit drops those after it.
class AttributeCheckpoints {
public:
    static constexpr std::size_t kSpacing = 1024;

    Attributes AtLineStart(const LineStore& store, std::size_t line, CellRule rule);
    // Lines from `line` on have changed.
    void Invalidate(std::size_t line);

private:
    std::vector<Attributes> m_marks; // m_marks[k]: at the start of line k * kSpacing
    CellRule m_rule;
    // The last answer, from which the next line down is one line's scan.
    std::size_t m_lastLine = SIZE_MAX;
    Attributes m_last;
};

} // namespace tamsel
