// SPDX-License-Identifier: GPL-3.0-or-later
#include "text/Cells.h"

#include <algorithm>
#include <iterator>

namespace tamsel {

namespace {

// Splits a line's bytes into cells and builds caret movement and width counting on that split.
// CellAt reads one offset as a complete escape sequence, a single byte or a UTF-8 sequence, and
// falls back to a one-byte box. The walking functions add up each cell's byte length, so they must
// start where a cell starts and rely on a cell being at least one byte long. Nothing is kept
// between calls.
constexpr unsigned char kEsc = 0x1B;

// Both ends belong to the range. A table of these must be sorted and free of overlaps, since
// InRanges searches it by halves and tests a single entry.
struct Range {
    char32_t from, to;
};

// East Asian Wide and Fullwidth blocks, and the emoji blocks terminals draw two cells wide.
constexpr Range kWide[] = {
    {0x1100, 0x115F},   {0x231A, 0x231B},   {0x2329, 0x232A},   {0x23E9, 0x23EC},   {0x2614, 0x2615},
    {0x2648, 0x2653},   {0x26A1, 0x26A1},   {0x26AA, 0x26AB},   {0x26BD, 0x26BE},   {0x26C4, 0x26C5},
    {0x2705, 0x2705},   {0x270A, 0x270B},   {0x274C, 0x274C},   {0x2753, 0x2755},   {0x2795, 0x2797},
    {0x2B1B, 0x2B1C},   {0x2E80, 0x303E},   {0x3041, 0x33FF},   {0x3400, 0x4DBF},   {0x4E00, 0x9FFF},
    {0xA000, 0xA4CF},   {0xA960, 0xA97F},   {0xAC00, 0xD7A3},   {0xF900, 0xFAFF},   {0xFE10, 0xFE19},
    {0xFE30, 0xFE6F},   {0xFF00, 0xFF60},   {0xFFE0, 0xFFE6},   {0x16FE0, 0x18CFF}, {0x1B000, 0x1B2FF},
    {0x1F004, 0x1F004}, {0x1F0CF, 0x1F0CF}, {0x1F18E, 0x1F18E}, {0x1F191, 0x1F19A}, {0x1F200, 0x1F251},
    {0x1F300, 0x1F64F}, {0x1F680, 0x1F6FF}, {0x1F7E0, 0x1F7EB}, {0x1F900, 0x1F9FF}, {0x1FA70, 0x1FAFF},
    {0x20000, 0x2FFFD}, {0x30000, 0x3FFFD},
};

// Combining marks, zero-width spaces and joiners, variation selectors.
constexpr Range kZero[] = {
    {0x0300, 0x036F}, {0x0483, 0x0489}, {0x0591, 0x05BD}, {0x05BF, 0x05BF}, {0x05C1, 0x05C2},
    {0x05C4, 0x05C5}, {0x05C7, 0x05C7}, {0x0610, 0x061A}, {0x064B, 0x065F}, {0x0670, 0x0670},
    {0x06D6, 0x06DC}, {0x06DF, 0x06E4}, {0x06E7, 0x06E8}, {0x06EA, 0x06ED}, {0x0900, 0x0902},
    {0x093A, 0x093A}, {0x093C, 0x093C}, {0x0941, 0x0948}, {0x094D, 0x094D}, {0x0951, 0x0957},
    {0x0E31, 0x0E31}, {0x0E34, 0x0E3A}, {0x0E47, 0x0E4E}, {0x1AB0, 0x1AFF}, {0x1DC0, 0x1DFF},
    {0x200B, 0x200F}, {0x202A, 0x202E}, {0x2060, 0x2064}, {0x20D0, 0x20FF}, {0x302A, 0x302D},
    {0x3099, 0x309A}, {0xFE00, 0xFE0F}, {0xFE20, 0xFE2F}, {0xFEFF, 0xFEFF}, {0xE0100, 0xE01EF},
};

bool InRanges(const Range* begin, const Range* end, char32_t c) {
    // Finds the first range that starts after c, so only the one before it can hold c. For U+2616
    // in kWide that is 2614 to 2615, which ends too early, so the answer is no.
    const Range* r = std::upper_bound(begin, end, c, [](char32_t v, const Range& x) { return v < x.from; });
    return r != begin && c <= std::prev(r)->to;
}

bool IsContinuation(unsigned char b) {
    return (b & 0xC0) == 0x80;
}

// A valid UTF-8 sequence from line[i] (a lead byte from 0xC2 up): its character and length,
// or length 0 when it is invalid, overlong, a surrogate, above U+10FFFF or cut off.
Cell DecodeUtf8(std::string_view line, std::size_t i) {
    const auto lead = static_cast<unsigned char>(line[i]);
    std::uint32_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
    // Leads 0xC0 and 0xC1 could only begin overlong forms, and those above 0xF4 only characters
    // past U+10FFFF. The length test must come before the loop, which reads the following bytes
    // unchecked.
    if (lead < 0xC2 || lead > 0xF4 || line.size() - i < length) return {Cell::Kind::Box, 1, 0, 0};
    // The shift leaves just the lead's payload bits: 0x1F, 0x0F or 0x07. E2 82 AC starts as 2,
    // becomes 0x82, then 0x20AC.
    char32_t c = lead & (0x7F >> length);
    for (std::uint32_t k = 1; k < length; ++k) {
        const auto b = static_cast<unsigned char>(line[i + k]);
        if (!IsContinuation(b)) return {Cell::Kind::Box, 1, 0, 0};
        c = (c << 6) | (b & 0x3F);
    }
    // Two-byte forms need no test here because the lead check has already refused their overlong
    // ones.
    const bool overlong = (length == 3 && c < 0x800) || (length == 4 && c < 0x10000);
    if (overlong || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) length = 0;
    return {Cell::Kind::Character, 1, length, c};
}

// The length of a complete escape sequence at line[i] (an ESC), or 0: CSI (ESC [ parameters
// intermediates final), OSC and the other strings (ESC ] P X ^ _ ... BEL or ESC \), and the
// short ones (ESC intermediates final).
std::size_t EscapeLength(std::string_view line, std::size_t i) {
    std::size_t k = i + 1;
    if (k >= line.size()) return 0;
    const auto kind = static_cast<unsigned char>(line[k++]);
    if (kind == '[') {
        while (k < line.size() && line[k] >= 0x30 && line[k] <= 0x3F)
            ++k;
        while (k < line.size() && line[k] >= 0x20 && line[k] <= 0x2F)
            ++k;
        // For ESC [ 3 1 m at offset 0, k stops on the m at 4 and the length is 5. A line that ends
        // before the final byte gives 0.
        return k < line.size() && line[k] >= 0x40 && line[k] <= 0x7E ? k + 1 - i : 0;
    }
    if (kind == ']' || kind == 'P' || kind == 'X' || kind == '^' || kind == '_') {
        for (; k < line.size(); ++k) {
            if (line[k] == '\a') return k + 1 - i;
            if (static_cast<unsigned char>(line[k]) == kEsc)
                return k + 1 < line.size() && line[k + 1] == '\\' ? k + 2 - i : 0;
        }
        return 0;
    }
    // Here k is one past the byte being tested, which at first is the kind byte itself. ESC ( B
    // steps over the bracket, ends on B and gives 3.
    while (k - 1 < line.size() && line[k - 1] >= 0x20 && line[k - 1] <= 0x2F)
        ++k;
    const auto last = k - 1 < line.size() ? static_cast<unsigned char>(line[k - 1]) : 0;
    return last >= 0x30 && last <= 0x7E ? k - i : 0;
}

} // namespace

int CharacterWidth(char32_t c) {
    // Neither table starts below U+0300, so common text skips both searches.
    if (c < 0x300) return 1;
    // Must come before the wide test: U+3099 is in both tables and has to take no cell.
    if (InRanges(std::begin(kZero), std::end(kZero), c)) return 0;
    return InRanges(std::begin(kWide), std::end(kWide), c) ? 2 : 1;
}

Cell CellAt(std::string_view line, std::size_t i, CellRule rule) {
    const auto b = static_cast<unsigned char>(line[i]);
    // An incomplete sequence falls through, and its ESC becomes a one-byte box like other control
    // bytes.
    if (b == kEsc && rule.escapes) {
        if (const std::size_t length = EscapeLength(line, i))
            return {Cell::Kind::Escape, 0, static_cast<std::uint32_t>(length), kEsc};
    }
    if (b < 0x80 || !rule.utf8)
        return IsControlByte(b) ? Cell{Cell::Kind::Box, 1, 1, b} : Cell{Cell::Kind::Character, 1, 1, b};
    // When decoding fails only this byte is used up, so the next call tries again at the following
    // one. C2 85 decodes to a C1 control and so becomes two boxes.
    Cell c = DecodeUtf8(line, i);
    // A C1 control is shown as its bytes, as in the Latin-1 view.
    if (c.bytes == 0 || c.code <= 0x9F) return {Cell::Kind::Box, 1, 1, b};
    c.width = static_cast<std::uint8_t>(CharacterWidth(c.code));
    return c;
}

std::size_t NextStop(std::string_view line, std::size_t at, CellRule rule) {
    if (rule.Plain()) return std::min(at + 1, line.size());
    std::size_t i = at;
    while (i < line.size()) { // escapes and stray zero-width characters before the next cell
        const Cell c = CellAt(line, i, rule);
        i += c.bytes;
        if (c.width > 0) break;
    }
    while (i < line.size()) { // the marks that go with it
        const Cell c = CellAt(line, i, rule);
        // An escape has no width either, but it belongs to the next cell, so the stop falls before
        // it. In e, CC 81, ESC[31m, x the stop after 0 is 3.
        if (c.width > 0 || c.kind == Cell::Kind::Escape) break;
        i += c.bytes;
    }
    return i;
}

std::size_t PreviousStop(std::string_view line, std::size_t at, CellRule rule) {
    if (rule.Plain()) return at > 0 ? at - 1 : 0;
    std::size_t stop = 0;
    // Walks from the line's start, because cells can only be read forwards, and keeps the last
    // stop before at. The offset must not exceed line.size(): NextStop stays there and the loop
    // would not end.
    for (std::size_t next = 0; (next = NextStop(line, stop, rule)) < at;)
        stop = next;
    return stop;
}

std::size_t SkipEscapes(std::string_view line, std::size_t at, CellRule rule) {
    while (rule.escapes && at < line.size()) {
        const Cell c = CellAt(line, at, rule);
        if (c.kind != Cell::Kind::Escape) break;
        at += c.bytes;
    }
    return at;
}

std::size_t CellsIn(std::string_view line, std::size_t from, std::size_t to, CellRule rule) {
    if (rule.Plain()) return to - from;
    std::size_t cells = 0;
    // A cell that starts before to counts in full even when its bytes run past it.
    for (std::size_t i = from; i < to;) {
        const Cell c = CellAt(line, i, rule);
        cells += c.width;
        i += c.bytes;
    }
    return cells;
}

} // namespace tamsel
