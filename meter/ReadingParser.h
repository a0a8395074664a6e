#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tamsel {

// Sensor readings from the received bytes. Bytes are assembled into lines across chunks
// (LF or CR ends a line); a line "a:<number>" is a reading, where the number is
// decimal with an optional sign and fraction, spaces around it ignored. Other lines are ignored.
class ReadingParser {
public:
    static constexpr std::size_t kMaxPendingLine = 4096;

    // The last reading completed by this chunk, if any.
    std::optional<double> Feed(std::string_view chunk);

private:
    std::string m_pending;
    bool m_discarding = false; // the pending line grew too long: skip to its line end
};

// The value of a reading line, or nothing when the line is not a reading.
std::optional<double> ParseReadingLine(std::string_view line);

// Text for a reading value: the shortest digits that read back the same, without an exponent.
std::string FormatReading(double value);

// The top of the meter's first colour band in meter units, in 32-bit signed arithmetic with
// the quotient truncated toward zero.
std::int32_t GreenBandTop(std::int32_t meterMax, std::uint8_t seg1, std::uint8_t seg2, std::uint8_t seg3);

// True for the ASCII digits "0" to "9".
bool IsDigit(char byte);

} // namespace tamsel
