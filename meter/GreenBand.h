// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>

namespace tamsel {

// The value at the top of the level meter's first colour band (green), in meter units: the
// meter's maximum times the green segments, divided by all segments, in 32-bit signed
// arithmetic with the quotient truncated toward zero. A meter without segments has no band: 0.
std::int32_t GreenBandTop(std::int32_t meterMax, std::uint8_t seg1, std::uint8_t seg2, std::uint8_t seg3);

} // namespace tamsel
