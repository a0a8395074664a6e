// SPDX-License-Identifier: GPL-3.0-or-later
#include "meter/ReadingParser.h"

#include "lines/LineSplit.h"

#include <charconv>

namespace tamsel {

namespace {

// True for the ASCII digits "0" to "9" only: not for the Latin-1 superscripts or fractions.
bool IsDigit(char byte) {
    return byte >= '0' && byte <= '9';
}

} // namespace

std::optional<double> ReadingParser::Feed(std::string_view chunk) {
    std::optional<double> last;
    // Instruments that end their lines with CR alone are common.
    SplitLines<CarriageReturn::EndsLine>(
        chunk,
        [&](std::string_view run) {
            if (m_discarding) return;
            if (m_pending.size() + run.size() > kMaxPendingLine) {
                m_pending.clear(); // keeps memory bounded on a stream without line ends
                m_discarding = true;
            } else {
                m_pending += run;
            }
        },
        [&] {
            if (!m_discarding)
                if (auto value = ParseReadingLine(m_pending)) last = value;
            m_pending.clear();
            m_discarding = false;
        });
    return last;
}

std::optional<double> ParseReadingLine(std::string_view line) {
    if (line.substr(0, 2) != "a:") return std::nullopt;
    std::string_view text = line.substr(2);
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
        text.remove_suffix(1);

    // [sign] digits [. digits]: stricter than from_chars, which would take "inf", "1e5" or "0x1".
    std::size_t i = 0;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    const std::size_t intStart = i;
    while (i < text.size() && IsDigit(text[i]))
        ++i;
    if (i == intStart) return std::nullopt;
    if (i < text.size() && text[i] == '.') {
        const std::size_t fracStart = ++i;
        while (i < text.size() && IsDigit(text[i]))
            ++i;
        if (i == fracStart) return std::nullopt;
    }
    if (i != text.size()) return std::nullopt;

    if (text.front() == '+') text.remove_prefix(1); // from_chars takes '-' only
    double value = 0;
    auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || ptr != text.data() + text.size())
        return std::nullopt; // out of the range of a double
    return value;
}

std::string FormatReading(double value) {
    if (value == 0) return "0"; // "-0" reads as 0
    // Devices write readings without an exponent, so the shortest digits that read back the
    // same are written out in full: 100000, not 1e+05; past the digits, zeros.
    char buf[32];
    const auto [last, ec] = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
    if (ec != std::errc()) return {};
    const std::string_view text(buf, static_cast<std::size_t>(last - buf)); // [-]d[.ddd]e±XX
    const std::size_t e = text.find('e');
    std::string digits;
    for (char c : text.substr(0, e))
        if (IsDigit(c)) digits += c;
    int exponent = 0;
    const std::string_view power = text.substr(e + 1);
    std::from_chars(power.data() + (power.front() == '+' ? 1 : 0), power.data() + power.size(), exponent);
    const long point = exponent + 1L; // digits before the decimal point
    const auto count = static_cast<long>(digits.size());
    std::string out = value < 0 ? "-" : "";
    if (point <= 0)
        out += "0." + std::string(static_cast<std::size_t>(-point), '0') + digits;
    else if (point >= count)
        out += digits + std::string(static_cast<std::size_t>(point - count), '0');
    else
        out += digits.substr(0, static_cast<std::size_t>(point)) + "." +
               digits.substr(static_cast<std::size_t>(point));
    return out;
}

} // namespace tamsel
