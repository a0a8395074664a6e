// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "text/Cells.h"

#include <cstdint>
#include <string_view>

namespace tamsel {

// What SGR sequences (ESC [ ... m) set, as a terminal keeps it: it runs on across lines until
// the next sequence changes it.
struct Attributes {
    enum Flag : std::uint8_t { Bold = 1, Dim = 2, Italic = 4, Underline = 8, Inverse = 16 };
    // 0: the pane's own colour; 1 to 256: entry n - 1 of the 256-colour palette (0-15 the
    // sixteen standard ones); kRgb | 0xRRGGBB: a 24-bit colour.
    static constexpr std::uint32_t kRgb = 1u << 24;
    std::uint32_t foreground = 0;
    std::uint32_t background = 0;
    std::uint8_t flags = 0;
    bool Default() const { return foreground == 0 && background == 0 && flags == 0; }
    friend bool operator==(const Attributes&, const Attributes&) = default;
};

// Applies one escape sequence (a Cell of kind Escape); anything but SGR changes nothing.
void ApplyEscape(Attributes& attributes, std::string_view sequence);

// The attributes after `line`, starting from `start`.
Attributes AfterLine(Attributes start, std::string_view line, CellRule rule);

} // namespace tamsel
