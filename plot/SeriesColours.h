// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace tamsel {

// Series colours as 0xRRGGBB, distinct hues of middle lightness: each keeps a contrast of at
// least 3:1 against a white and a near-black background, so a light and a dark palette both
// show every series. Series past the last take the colours again.
inline constexpr std::array<std::uint32_t, 8> kSeriesColours{0x3D85C6, 0xD55E00, 0x009E73, 0xCC79A7,
                                                             0xB8860B, 0x7B68EE, 0x8C8C00, 0xE0457B};

inline std::uint32_t SeriesColour(std::size_t series) {
    return kSeriesColours[series % kSeriesColours.size()];
}

// WCAG relative luminance of 0xRRGGBB, and the contrast ratio of two colours (1..21).
double RelativeLuminance(std::uint32_t rgb);
double ContrastRatio(std::uint32_t a, std::uint32_t b);

} // namespace tamsel
