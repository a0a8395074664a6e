#include "link/RateTable.h"

#include <array>
#include <charconv>
#include <string>

namespace tamsel {

namespace {
struct RateRow {
    TBaudRate rate;
    int bitsPerSecond;
};
constexpr std::array<RateRow, 8> kRates{{
    {TBaudRate::br1200, 1200},
    {TBaudRate::br2400, 2400},
    {TBaudRate::br4800, 4800},
    {TBaudRate::br9600, 9600},
    {TBaudRate::br19200, 19200},
    {TBaudRate::br38400, 38400},
    {TBaudRate::br57600, 57600},
    {TBaudRate::br115200, 115200},
}};
} // namespace

std::optional<TBaudRate> RateForBitsPerSecond(int bitsPerSecond) {
    for (const RateRow& row : kRates)
        if (row.bitsPerSecond == bitsPerSecond) return row.rate;
    return std::nullopt;
}

int BitsPerSecond(TBaudRate rate) {
    for (const RateRow& row : kRates)
        if (row.rate == rate) return row.bitsPerSecond;
    return 0;
}

int StrToInt(std::string_view text) {
    std::string_view digits = text;
    if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1); // from_chars takes '-' but not '+'
    int value = 0;
    const char* end = digits.data() + digits.size();
    auto [ptr, ec] = std::from_chars(digits.data(), end, value);
    if (digits.empty() || ec != std::errc() || ptr != end || (digits.front() == '-' && text.front() == '+'))
        throw EConvertError("'" + std::string(text) + "' is not a valid integer value");
    return value;
}

} // namespace tamsel
