// SPDX-License-Identifier: GPL-3.0-or-later
#include "text/Utf8.h"

#include "text/Utf16.h"

namespace tamsel {

// Produces UTF-8 from single characters, from UTF-16 text and from a line's bytes as CellAt splits
// them. AppendUtf8 does the encoding for the other two and checks nothing, so they must not pass
// it a surrogate or a value above U+10FFFF.
void AppendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        // U+1F600 becomes F0 9F 98 80.
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

Latin1Text ToViewBytes(std::u16string_view text, bool utf8) {
    if (!utf8) return ToLatin1(text);
    Latin1Text out;
    out.bytes.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char16_t unit = text[i];
        char32_t c = unit;
        // The ++i takes the low half along with the high one: D83D DE00 gives 0x10000 + 0xF400 +
        // 0x200, U+1F600.
        if (IsHighSurrogate(unit) && i + 1 < text.size() && IsLowSurrogate(text[i + 1]))
            c = 0x10000 + ((char32_t{unit} - 0xD800) << 10) + (char32_t{text[++i]} - 0xDC00);
        else if (IsHighSurrogate(unit) || IsLowSurrogate(unit))
            c = U'\uFFFD';
        AppendUtf8(out.bytes, c);
    }
    return out;
}

void AppendShown(std::string& out, std::string_view bytes, CellRule rule) {
    for (std::size_t i = 0; i < bytes.size();) {
        const Cell c = CellAt(bytes, i, rule);
        // Only UTF-8 characters can be copied as they stand. In the Latin-1 view byte E9 must be
        // encoded as C3 A9, and so must a boxed byte: FF becomes C3 BF.
        if (c.kind == Cell::Kind::Escape)
            ;
        else if (c.kind == Cell::Kind::Character && c.code >= 0x80 && rule.utf8)
            out.append(bytes.data() + i, c.bytes); // already UTF-8
        else
            AppendUtf8(out, c.code);
        i += c.bytes;
    }
}

} // namespace tamsel
