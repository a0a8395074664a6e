// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tamsel {

// The hex view's rows: 16 bytes to a row, as its offset, the bytes in hex and a column of the
// printable ones, e.g. "00000000  48 65 6c 6c 0d 0a ...  Hell..". Every row has the same
// width, so a row's cells, and the row of a text offset, are arithmetic. The rows end with one
// that starts at the byte count: empty until more bytes come, like the open line.
namespace hex_rows {

constexpr std::size_t kBytesPerRow = 16;

inline std::uint64_t RowCount(std::uint64_t bytes) {
    return bytes / kBytesPerRow + 1;
}
// Hex digits of the offset column: 8, or more for the offsets of 4 GiB and beyond.
std::size_t OffsetDigits(std::uint64_t bytes);
// Cells of a row, padding included: offset, two spaces, 16 pairs with a space between, two
// spaces, 16 printable cells.
inline std::size_t RowWidth(std::size_t digits) {
    return digits + 2 + kBytesPerRow * 3 - 1 + 2 + kBytesPerRow;
}
inline std::size_t HexCell(std::size_t digits, std::size_t k) {
    return digits + 2 + 3 * k;
}
inline std::size_t PrintableCell(std::size_t digits, std::size_t k) {
    return digits + 2 + kBytesPerRow * 3 + 1 + k;
}
// The byte of the row under `cell` (its pair, or its place in the printable column), with a
// cell before the first pair giving 0 and one past the last giving 16.
std::size_t ByteAtCell(std::size_t digits, std::size_t cell);

// The printable column's character for a byte: itself from space to '~', else '.'.
inline char Printable(unsigned char b) {
    return b >= 0x20 && b < 0x7F ? static_cast<char>(b) : '.';
}

// Row text for the bytes from `offset` on (at most 16; `shown` says which of them are written,
// the others are blanks, as copying a part of a row gives), padded to RowWidth.
std::string RowText(std::uint64_t offset, std::string_view bytes, std::size_t digits,
                    std::size_t shownFrom = 0, std::size_t shownTo = kBytesPerRow);

// A hex byte string typed by the user ("0d 0a", "0d0a", "0D:0A"): the bytes, or nothing when it
// holds anything but hex digits in pairs and separators (spaces, ':', '-', ',').
std::optional<std::string> ParseHexBytes(std::string_view text);

} // namespace hex_rows
} // namespace tamsel
