// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <stdexcept>
#include <string_view>

namespace tamsel {

class EConvertError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A decimal integer with an optional sign; anything else raises
// "'<text>' is not a valid integer value". Reads the rate list's text.
int StrToInt(std::string_view text);

} // namespace tamsel
