// SPDX-License-Identifier: GPL-3.0-or-later
#include "plot/SeriesColours.h"

#include <algorithm>
#include <cmath>

namespace tamsel {

// Turns each 8-bit channel into linear light, weights the three into a luminance from 0 to 1, and
// compares two luminances as a ratio.
double RelativeLuminance(std::uint32_t rgb) {
    auto linear = [](std::uint32_t channel) {
        const double c = static_cast<double>(channel & 0xFF) / 255.0;
        return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * linear(rgb >> 16) + 0.7152 * linear(rgb >> 8) + 0.0722 * linear(rgb);
}

double ContrastRatio(std::uint32_t a, std::uint32_t b) {
    const double la = RelativeLuminance(a), lb = RelativeLuminance(b);
    // The larger luminance goes on top, so the order of arguments does not matter; white against
    // black gives 1.05 / 0.05 = 21.
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

} // namespace tamsel
