// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "lines/LineStore.h"

#include <cstdint>
#include <string_view>

namespace tamsel {

// Character offsets into a LineStore's text as copy gives it: the lines joined by one LF each.
// Offset of a position = start of its line among the joined bytes + one LF per earlier line +
// column; the reverse is a binary search over the line starts. Nothing walks the whole text.
namespace text_offsets {

std::uint64_t CharacterCount(const LineStore& store);
std::uint64_t OffsetOf(const LineStore& store, LineStore::Pos pos);
// Offsets past the end give the end; the offset of a line's LF gives that line's end.
LineStore::Pos PosOf(const LineStore& store, std::uint64_t offset);

// A run of a line's bytes, [from, to).
struct Span {
    std::size_t from = 0;
    std::size_t to = 0;
    friend bool operator==(Span, Span) = default;
};

// The word segment holding column col (< line length): a run of letters, digits and '_', or a
// run of any other bytes. Words never reach past a line end.
Span WordAt(std::string_view line, std::size_t col);

// The last `limit` characters of `count`: where they start.
inline std::uint64_t WindowStart(std::uint64_t count, std::uint64_t limit) {
    return count > limit ? count - limit : 0;
}

} // namespace text_offsets
} // namespace tamsel
