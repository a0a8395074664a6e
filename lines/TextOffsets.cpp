// SPDX-License-Identifier: GPL-3.0-or-later
#include "lines/TextOffsets.h"

#include <algorithm>

namespace tamsel::text_offsets {

namespace {

std::uint64_t LineOffset(const LineStore& store, std::size_t line) {
    return store.LineStart(line) + line;
}

bool IsWordByte(unsigned char b) {
    // Latin-1 letters and digits, and '_'.
    return (b >= '0' && b <= '9') || (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || b == '_' ||
           b == 0xAA || b == 0xB5 || b == 0xBA || (b >= 0xC0 && b != 0xD7 && b != 0xF7);
}

} // namespace

// The last line has no break after it; the zero check keeps lines - 1 from wrapping.
std::uint64_t CharacterCount(const LineStore& store) {
    const std::size_t lines = store.LineCount();
    return lines == 0 ? 0 : store.ByteCount() + (lines - 1);
}

std::uint64_t OffsetOf(const LineStore& store, LineStore::Pos pos) {
    if (store.LineCount() == 0) return 0;
    return LineOffset(store, pos.line) + pos.col;
}

LineStore::Pos PosOf(const LineStore& store, std::uint64_t offset) {
    const std::size_t lines = store.LineCount();
    if (lines == 0) return {};
    // The last line whose first character is at or before offset.
    std::size_t low = 0, high = lines; // answer in [low, high)
    while (high - low > 1) {
        const std::size_t mid = low + (high - low) / 2;
        if (LineOffset(store, mid) <= offset)
            low = mid;
        else
            high = mid;
    }
    const std::uint64_t col = offset - LineOffset(store, low);
    // An offset past the text is clamped to the last line's end.
    return {low, static_cast<std::size_t>(std::min<std::uint64_t>(col, store.LineLength(low)))};
}

// Needs col < line.size(). Spans the run of bytes of the same kind, word or not: "ab, c" at 2
// gives [2, 4).
Span WordAt(std::string_view line, std::size_t col) {
    const bool word = IsWordByte(static_cast<unsigned char>(line[col]));
    auto same = [&](std::size_t i) { return IsWordByte(static_cast<unsigned char>(line[i])) == word; };
    Span span{col, col + 1};
    while (span.from > 0 && same(span.from - 1))
        --span.from;
    while (span.to < line.size() && same(span.to))
        ++span.to;
    return span;
}

} // namespace tamsel::text_offsets
