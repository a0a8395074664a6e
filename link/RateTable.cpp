// SPDX-License-Identifier: GPL-3.0-or-later
#include "link/RateTable.h"

#include <array>

namespace tamsel {

namespace {
constexpr std::array<RateEntry, 8> kRates{{
    {TBaudRate::br1200, 1200, B1200},
    {TBaudRate::br2400, 2400, B2400},
    {TBaudRate::br4800, 4800, B4800},
    {TBaudRate::br9600, 9600, B9600},
    {TBaudRate::br19200, 19200, B19200},
    {TBaudRate::br38400, 38400, B38400},
    {TBaudRate::br57600, 57600, B57600},
    {TBaudRate::br115200, 115200, B115200},
}};

const RateEntry& Row(TBaudRate rate) {
    for (const RateEntry& row : kRates)
        if (row.rate == rate) return row;
    return kRates[3]; // unreachable: every enumerator has a row
}
} // namespace

std::span<const RateEntry> Rates() {
    return kRates;
}

std::optional<TBaudRate> RateForBitsPerSecond(int bitsPerSecond) {
    for (const RateEntry& row : kRates)
        if (row.bitsPerSecond == bitsPerSecond) return row.rate;
    return std::nullopt;
}

int BitsPerSecond(TBaudRate rate) {
    return Row(rate).bitsPerSecond;
}

speed_t TermiosSpeed(TBaudRate rate) {
    return Row(rate).speed;
}

} // namespace tamsel
