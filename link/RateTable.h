// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <optional>
#include <span>
#include <termios.h>

namespace tamsel {

enum class TBaudRate { br1200, br2400, br4800, br9600, br19200, br38400, br57600, br115200 };

// One row per rate of the window's rate list, in the list's order.
struct RateEntry {
    TBaudRate rate;
    int bitsPerSecond;
};
std::span<const RateEntry> Rates();

// The rate for a number of bits per second, when it is one of the list's rows.
std::optional<TBaudRate> RateForBitsPerSecond(int bitsPerSecond);
int BitsPerSecond(TBaudRate rate);

// Any integer rate in this range may be asked for; drivers take what their clock can make.
inline constexpr int kLowestRate = 50;
inline constexpr int kHighestRate = 12'000'000;
bool IsAcceptedRate(int bitsPerSecond);

// Every rate termios has a B* constant for, with that constant.
struct StandardSpeed {
    int bitsPerSecond;
    speed_t speed;
};
std::span<const StandardSpeed> StandardSpeeds();
// The B* constant for a rate, when termios has one; other rates need BOTHER.
std::optional<speed_t> TermiosSpeed(int bitsPerSecond);

} // namespace tamsel
