// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "lines/LineStore.h"
#include "lines/TextOffsets.h"
#include "text/Cells.h"

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace tamsel {

// Offsets into the pane's text as shown (characters, escape sequences left out, lines joined by
// one LF), counted in UTF-16 units as Qt's text interfaces count them. In the plain Latin-1 view
// a character is a byte and text_offsets answers. In the other views the offset of the start
// of every kSpacing-th line is kept (8 bytes per kSpacing lines), so an answer reads at most
// kSpacing lines and the line it is in. Marks are worked out when first asked and only from
// lines before the last one, which received text never changes; an edit drops those after it.
class ShownOffsets {
public:
    static constexpr std::size_t kSpacing = 16;

    std::uint64_t CharacterCount(const LineStore& store, CellRule rule);
    std::uint64_t OffsetOf(const LineStore& store, CellRule rule, LineStore::Pos pos);
    // Offsets past the end give the end; the offset of a line's LF gives that line's end; an
    // offset inside a character (half of a surrogate pair) gives the character's start.
    LineStore::Pos PosOf(const LineStore& store, CellRule rule, std::uint64_t offset);
    // Lines from `line` on have changed.
    void Invalidate(std::size_t line);

private:
    // The offset of the start of line k * kSpacing (< the store's line count).
    std::uint64_t Mark(const LineStore& store, std::size_t k);
    std::uint64_t LineOffset(const LineStore& store, std::size_t line);

    std::vector<std::uint64_t> m_marks{0}; // m_marks[k]: offset of line k * kSpacing
    CellRule m_rule;
};

// The UTF-16 units bytes [0, to) of a line take as shown.
std::size_t ShownUnits(std::string_view line, std::size_t to, CellRule rule);
// The first byte whose shown text starts `units` into the line (the line's end past it).
std::size_t ColumnAtUnits(std::string_view line, std::uint64_t units, CellRule rule);
// As text_offsets::WordAt, by characters as shown: escape sequences split no word.
text_offsets::Span ShownWordAt(std::string_view line, std::size_t col, CellRule rule);

} // namespace tamsel
