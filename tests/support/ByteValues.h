// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>

namespace tamsel::test {

// Every byte value once, 0 to 255: one round trip catches any byte the line discipline alters.
inline std::string AllByteValues() {
    std::string bytes;
    for (int b = 0; b < 256; ++b)
        bytes += static_cast<char>(b);
    return bytes;
}

} // namespace tamsel::test
