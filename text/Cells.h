// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace tamsel {

// How a line's bytes are shown: the one mapping from bytes to cells that the painter, the row
// layout, the keys, copy and find all use. The bytes kept never change; only what is shown.
struct CellRule {
    bool utf8 = false;    // valid UTF-8 sequences as their characters; else one character per byte
    bool escapes = false; // ANSI escape sequences take no cells (SGR becomes attributes)
    bool Plain() const { return !utf8 && !escapes; }
    friend bool operator==(CellRule, CellRule) = default;
};

// One thing shown, starting at a byte of a line.
struct Cell {
    enum class Kind : std::uint8_t {
        Character, // `code` is the character
        Box,       // one byte drawn as a box holding its two hex digits; `code` is the byte
        Escape,    // an escape sequence, drawn as nothing
    };
    Kind kind = Kind::Character;
    std::uint8_t width = 1; // cells taken: 0 (combining marks, escapes), 1, or 2 (East Asian wide)
    std::uint32_t bytes = 1;
    char32_t code = 0;
};

// Bytes 0-31 and 127-159 are drawn as boxes: they have no glyph of their own.
inline bool IsControlByte(unsigned char b) {
    return b < 0x20 || (b >= 0x7F && b <= 0x9F);
}

// The cell that starts at line[i] (i < line.size()). A sequence cut off by the line's end, an
// invalid or overlong UTF-8 sequence and a control character are shown byte by byte as boxes,
// so no byte is ever hidden but by a complete escape sequence.
Cell CellAt(std::string_view line, std::size_t i, CellRule rule);

// Cells taken by a character: 0, 1 or 2.
int CharacterWidth(char32_t c);

// Caret stops: a line's start and end, and the start of every cell that takes room. Zero-width
// characters go with the character before them, escape sequences with the one after them, so
// the caret never lands inside a sequence or between a letter and its accent.
std::size_t NextStop(std::string_view line, std::size_t at, CellRule rule);
std::size_t PreviousStop(std::string_view line, std::size_t at, CellRule rule);

// Past the escape sequences that start at `at`: where the character they go with starts, so
// that Backspace and Delete take that character and leave its colour alone.
std::size_t SkipEscapes(std::string_view line, std::size_t at, CellRule rule);

// The cells bytes [from, to) take.
std::size_t CellsIn(std::string_view line, std::size_t from, std::size_t to, CellRule rule);

} // namespace tamsel
