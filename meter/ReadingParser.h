// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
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

} // namespace tamsel
