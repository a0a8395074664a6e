// SPDX-License-Identifier: GPL-3.0-or-later
#include "pane/HexRows.h"

#include <algorithm>

namespace tamsel::hex_rows {

namespace {
// Builds the text of hex view rows, finds the byte under a cell, and reads hex typed by the user.
// RowText() and ByteAtCell() take their columns from the same helpers, so they agree as long as
// both are given the same number of digits.
constexpr char kDigits[] = "0123456789abcdef";

int DigitValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}
} // namespace

std::size_t OffsetDigits(std::uint64_t bytes) {
    std::size_t digits = 1;
    // 0xFFFFFFFF needs 8 digits and 0x100000000 needs 9; smaller counts are raised to 8 below.
    for (std::uint64_t last = bytes; last >= 16; last /= 16)
        ++digits;
    return std::max<std::size_t>(8, digits);
}

std::size_t ByteAtCell(std::size_t digits, std::size_t cell) {
    // `cell` is the cell boundary nearest to a point: the space before a pair goes with it.
    const std::size_t printable = PrintableCell(digits, 0), first = HexCell(digits, 0);
    if (cell >= printable) return std::min(kBytesPerRow, cell - printable);
    // With 8 digits the first pair is at cells 10 and 11: cell 11 gives (11 - 10 + 1) / 3 = 0,
    // cell 12 gives 1.
    return cell < first ? 0 : std::min(kBytesPerRow, (cell - first + 1) / 3);
}

std::string RowText(std::uint64_t offset, std::string_view bytes, std::size_t digits, std::size_t shownFrom,
                    std::size_t shownTo) {
    std::string row(RowWidth(digits), ' ');
    // Fills from the right, four bits at a time, so 0x1a0 becomes "000001a0" with 8 digits.
    for (std::size_t i = 0; i < digits; ++i)
        row[digits - 1 - i] = kDigits[(offset >> (4 * i)) & 15];
    const std::size_t end = std::min({bytes.size(), kBytesPerRow, shownTo});
    for (std::size_t k = shownFrom; k < end; ++k) {
        const auto b = static_cast<unsigned char>(bytes[k]);
        row[HexCell(digits, k)] = kDigits[b >> 4];
        row[HexCell(digits, k) + 1] = kDigits[b & 15];
        row[PrintableCell(digits, k)] = Printable(b);
    }
    return row;
}

std::optional<std::string> ParseHexBytes(std::string_view text) {
    std::string bytes;
    // The first digit of a pair while it waits for its second, or -1 between pairs.
    int high = -1;
    for (const char c : text) {
        const int value = DigitValue(c);
        if (value >= 0) {
            if (high < 0) {
                high = value;
            } else {
                bytes += static_cast<char>(high << 4 | value);
                high = -1;
            }
        } else if (c == ' ' || c == ':' || c == '-' || c == ',' || c == '\t') {
            // "0d 0a" passes and "0 d" does not. Separators between whole pairs may repeat, and
            // text without any digits gives an empty string, not nullopt.
            if (high >= 0) return std::nullopt; // a lone digit
        } else {
            return std::nullopt;
        }
    }
    if (high >= 0) return std::nullopt;
    return bytes;
}

} // namespace tamsel::hex_rows
