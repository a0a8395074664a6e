#pragma once

#include <optional>
#include <stdexcept>
#include <string_view>

namespace tamsel {

enum class TBaudRate { br1200, br2400, br4800, br9600, br19200, br38400, br57600, br115200 };

// The rate for a number of bits per second, when it is one of the table's eight.
std::optional<TBaudRate> RateForBitsPerSecond(int bitsPerSecond);
int BitsPerSecond(TBaudRate rate);

class EConvertError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A decimal integer with an optional sign; anything else raises
// "'<text>' is not a valid integer value".
int StrToInt(std::string_view text);

} // namespace tamsel
