// SPDX-License-Identifier: GPL-3.0-or-later
#include "meter/GreenBand.h"

namespace tamsel {

// Multiplies before dividing so the fraction survives: a maximum of 256 with segments 192, 32 and
// 31 gives 49152 / 255 = 192.
std::int32_t GreenBandTop(std::int32_t meterMax, std::uint8_t seg1, std::uint8_t seg2, std::uint8_t seg3) {
    const std::int32_t total = std::int32_t{seg1} + seg2 + seg3;
    if (total == 0) return 0;
    return std::int32_t{seg1} * meterMax / total;
}

} // namespace tamsel
