// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

namespace tamsel {

// A character above U+FFFF is two UTF-16 units, a surrogate pair: a high half, then a low half.
inline bool IsHighSurrogate(char16_t unit) {
    return unit >= 0xD800 && unit <= 0xDBFF;
}

inline bool IsLowSurrogate(char16_t unit) {
    return unit >= 0xDC00 && unit <= 0xDFFF;
}

} // namespace tamsel
