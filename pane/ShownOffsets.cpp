// SPDX-License-Identifier: GPL-3.0-or-later
#include "pane/ShownOffsets.h"

#include <algorithm>
#include <cstring>

namespace tamsel {

namespace offsets = text_offsets;
using Pos = LineStore::Pos;

namespace {

std::size_t UnitsOf(const Cell& c) {
    if (c.kind == Cell::Kind::Escape) return 0;
    return c.kind == Cell::Kind::Character && c.code > 0xFFFF ? 2 : 1;
}

// Where the run of bytes from `i` that are shown one unit each, as themselves, ends: ASCII
// bytes but ESC in the colour views (control bytes are boxes, one unit too), from 0x80 up
// in the Latin-1 views. Eight bytes at a time.
std::size_t PlainRunEnd(std::string_view line, std::size_t i, CellRule rule) {
    constexpr std::uint64_t kOnes = 0x0101010101010101ULL, kHighBits = 0x8080808080808080ULL;
    const std::uint64_t high = rule.utf8 ? kHighBits : 0;
    for (; line.size() - i >= 8; i += 8) {
        std::uint64_t word;
        std::memcpy(&word, line.data() + i, 8);
        const std::uint64_t esc = word ^ (kOnes * 0x1B); // a zero byte where ESC was
        const std::uint64_t hasEsc = rule.escapes ? (esc - kOnes) & ~esc & kHighBits : 0;
        if ((word & high) | hasEsc) break;
    }
    for (; i < line.size(); ++i) {
        const auto b = static_cast<unsigned char>(line[i]);
        if ((rule.utf8 && b >= 0x80) || (rule.escapes && b == 0x1B)) break;
    }
    return i;
}

bool IsWordCharacter(const Cell& c) {
    if (c.kind != Cell::Kind::Character) return false;
    const char32_t k = c.code;
    if (k >= 0x100) return true; // letters of other scripts; punctuation there is rare in logs
    return (k >= '0' && k <= '9') || (k >= 'A' && k <= 'Z') || (k >= 'a' && k <= 'z') || k == '_' ||
           k == 0xAA || k == 0xB5 || k == 0xBA || (k >= 0xC0 && k != 0xD7 && k != 0xF7);
}

} // namespace

std::size_t ShownUnits(std::string_view line, std::size_t to, CellRule rule) {
    line = line.substr(0, to);
    std::size_t units = 0;
    for (std::size_t i = 0; i < line.size();) {
        const std::size_t end = PlainRunEnd(line, i, rule);
        units += end - i;
        if (end == line.size()) break;
        const Cell c = CellAt(line, end, rule);
        units += UnitsOf(c);
        i = end + c.bytes;
    }
    return units;
}

std::size_t ColumnAtUnits(std::string_view line, std::uint64_t units, CellRule rule) {
    std::uint64_t at = 0;
    std::size_t i = 0;
    while (i < line.size() && at < units) {
        const Cell c = CellAt(line, i, rule);
        if (at + UnitsOf(c) > units) break; // inside a surrogate pair
        at += UnitsOf(c);
        i += c.bytes;
    }
    return i;
}

offsets::Span ShownWordAt(std::string_view line, std::size_t col, CellRule rule) {
    // Cells from the line's start, so that col is read as the view reads it.
    std::size_t from = 0;
    bool started = false, word = false;
    for (std::size_t i = 0; i < line.size();) {
        const Cell c = CellAt(line, i, rule);
        if (c.kind != Cell::Kind::Escape) {
            const bool w = IsWordCharacter(c);
            if (!started || w != word) {
                if (i > col) return {from, i};
                from = i;
                word = w;
                started = true;
            }
        }
        i += c.bytes;
    }
    return {from, line.size()};
}

std::uint64_t ShownOffsets::Mark(const LineStore& store, std::size_t k) {
    while (m_marks.size() <= k) {
        const std::size_t from = (m_marks.size() - 1) * kSpacing;
        std::uint64_t offset = m_marks.back();
        for (std::size_t line = from; line < from + kSpacing; ++line)
            offset += ShownUnits(store.Line(line), store.LineLength(line), m_rule) + 1;
        m_marks.push_back(offset);
    }
    return m_marks[k];
}

std::uint64_t ShownOffsets::LineOffset(const LineStore& store, std::size_t line) {
    const std::size_t k = line / kSpacing;
    std::uint64_t offset = Mark(store, k);
    for (std::size_t l = k * kSpacing; l < line; ++l)
        offset += ShownUnits(store.Line(l), store.LineLength(l), m_rule) + 1;
    return offset;
}

std::uint64_t ShownOffsets::CharacterCount(const LineStore& store, CellRule rule) {
    if (rule.Plain()) return offsets::CharacterCount(store);
    if (store.LineCount() == 0) return 0;
    const Pos end = store.End();
    return OffsetOf(store, rule, end);
}

std::uint64_t ShownOffsets::OffsetOf(const LineStore& store, CellRule rule, Pos pos) {
    if (rule.Plain()) return offsets::OffsetOf(store, pos);
    if (store.LineCount() == 0) return 0;
    if (rule != m_rule) {
        m_rule = rule;
        Invalidate(0);
    }
    return LineOffset(store, pos.line) + ShownUnits(store.Line(pos.line), pos.col, rule);
}

Pos ShownOffsets::PosOf(const LineStore& store, CellRule rule, std::uint64_t offset) {
    if (rule.Plain()) return offsets::PosOf(store, offset);
    const std::size_t lines = store.LineCount();
    if (lines == 0) return {};
    if (rule != m_rule) {
        m_rule = rule;
        Invalidate(0);
    }
    // The last mark at or before offset, then line by line: a mark is made only below the last line.
    std::size_t low = 0, high = (lines - 1) / kSpacing + 1; // answer in [low, high)
    while (high - low > 1) {
        const std::size_t mid = low + (high - low) / 2;
        if (Mark(store, mid) <= offset)
            low = mid;
        else
            high = mid;
    }
    std::size_t line = low * kSpacing;
    std::uint64_t start = Mark(store, low);
    for (; line + 1 < lines; ++line) {
        const std::uint64_t next = start + ShownUnits(store.Line(line), store.LineLength(line), rule) + 1;
        if (next > offset) break;
        start = next;
    }
    return {line, ColumnAtUnits(store.Line(line), offset - start, rule)};
}

void ShownOffsets::Invalidate(std::size_t line) {
    // The mark at the start of a line depends only on the lines before it.
    const std::size_t keep = line / kSpacing + 1;
    if (m_marks.size() > keep) m_marks.resize(keep);
}

} // namespace tamsel
