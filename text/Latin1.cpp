// SPDX-License-Identifier: GPL-3.0-or-later
#include "text/Latin1.h"

#include "text/Utf16.h"

namespace tamsel {

namespace {

// The character that starts at `text[i]`.
char32_t CharacterAt(std::u16string_view text, std::size_t i) {
    const char16_t unit = text[i];
    if (IsHighSurrogate(unit) && i + 1 < text.size() && IsLowSurrogate(text[i + 1]))
        return 0x10000 + ((char32_t{unit} - 0xD800) << 10) + (char32_t{text[i + 1]} - 0xDC00);
    if (IsHighSurrogate(unit) || IsLowSurrogate(unit)) return U'\uFFFD';
    return unit;
}

} // namespace

Latin1Text ToLatin1(std::u16string_view text) {
    Latin1Text out;
    out.bytes.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] <= 0xFF)
            out.bytes += static_cast<char>(text[i]);
        else if (!out.leftOut)
            out.leftOut = CharacterAt(text, i); // the low half of a pair is then passed over too
    }
    return out;
}

} // namespace tamsel
