// SPDX-License-Identifier: GPL-3.0-or-later
#include "link/RateTable.h"

#include <array>

namespace tamsel {

namespace {
// Two constant tables are searched row by row: the shorter pairs the enum with bits per second in
// both directions, the longer maps bits per second to termios constants. Lookups match exactly and
// never round. The range check consults neither table, so 250000 is accepted although both lookups
// return nullopt for it.
constexpr std::array<RateEntry, 8> kRates{{
    {TBaudRate::br1200, 1200},
    {TBaudRate::br2400, 2400},
    {TBaudRate::br4800, 4800},
    {TBaudRate::br9600, 9600},
    {TBaudRate::br19200, 19200},
    {TBaudRate::br38400, 38400},
    {TBaudRate::br57600, 57600},
    {TBaudRate::br115200, 115200},
}};

// B0 is left out: it means "hang up", not a rate.
constexpr std::array<StandardSpeed, 30> kSpeeds{{
    {50, B50},           {75, B75},           {110, B110},         {134, B134},         {150, B150},
    {200, B200},         {300, B300},         {600, B600},         {1200, B1200},       {1800, B1800},
    {2400, B2400},       {4800, B4800},       {9600, B9600},       {19200, B19200},     {38400, B38400},
    {57600, B57600},     {115200, B115200},   {230400, B230400},   {460800, B460800},   {500000, B500000},
    {576000, B576000},   {921600, B921600},   {1000000, B1000000}, {1152000, B1152000}, {1500000, B1500000},
    {2000000, B2000000}, {2500000, B2500000}, {3000000, B3000000}, {3500000, B3500000}, {4000000, B4000000},
}};

const RateEntry& Row(TBaudRate rate) {
    for (const RateEntry& row : kRates)
        if (row.rate == rate) return row;
    // Index 3 is the 9600 row; inserting or reordering rows before it changes this fallback.
    return kRates[3]; // unreachable: every enumerator has a row
}
} // namespace

// The span views constant static storage, so callers may keep it without copying.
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

// Both bounds are inclusive: 50 passes, 49 does not.
bool IsAcceptedRate(int bitsPerSecond) {
    return bitsPerSecond >= kLowestRate && bitsPerSecond <= kHighestRate;
}

std::span<const StandardSpeed> StandardSpeeds() {
    return kSpeeds;
}

// Zero yields nullopt, as B0 has no row, so a rate of 0 cannot turn into a hang-up.
std::optional<speed_t> TermiosSpeed(int bitsPerSecond) {
    for (const StandardSpeed& row : kSpeeds)
        if (row.bitsPerSecond == bitsPerSecond) return row.speed;
    return std::nullopt;
}

} // namespace tamsel
