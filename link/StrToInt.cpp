// SPDX-License-Identifier: GPL-3.0-or-later
#include "link/StrToInt.h"

#include <charconv>
#include <string>

namespace tamsel {

// Parses the whole text with std::from_chars and throws EConvertError for empty input, leftover
// characters or a value outside int.
int StrToInt(std::string_view text) {
    std::string_view digits = text;
    if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1); // from_chars takes '-' but not '+'
    int value = 0;
    const char* end = digits.data() + digits.size();
    auto [ptr, ec] = std::from_chars(digits.data(), end, value);
    // The last test refuses "+-5": with the plus removed, "-5" alone would parse.
    if (digits.empty() || ec != std::errc() || ptr != end || (digits.front() == '-' && text.front() == '+'))
        throw EConvertError("'" + std::string(text) + "' is not a valid integer value");
    return value;
}

} // namespace tamsel
