// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <optional>
#include <span>
#include <termios.h>

namespace tamsel {

enum class TBaudRate { br1200, br2400, br4800, br9600, br19200, br38400, br57600, br115200 };

// One row per rate the port offers, in the rate list's order: the one place that says which
// rates there are, what they are called and how termios spells them.
struct RateEntry {
    TBaudRate rate;
    int bitsPerSecond;
    speed_t speed;
};
std::span<const RateEntry> Rates();

// The rate for a number of bits per second, when it is one of the table's rows.
std::optional<TBaudRate> RateForBitsPerSecond(int bitsPerSecond);
int BitsPerSecond(TBaudRate rate);
speed_t TermiosSpeed(TBaudRate rate);

} // namespace tamsel
