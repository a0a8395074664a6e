// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tamsel {

// Characters and bytes, the one rule for the whole program. The window shows each byte as the
// character with the same number (Latin-1), so the characters U+0000 to U+00FF have a byte
// each, and no other character has one. A character without a byte is never replaced by another
// byte (such as '?'): it is left out, and the first one left out is named, so that a caller can
// refuse the whole text instead.
struct Latin1Text {
    std::string bytes;               // the characters that have a byte, in order
    std::optional<char32_t> leftOut; // the first character left out, if any
};

// `text` is UTF-16, as the toolkit holds it: a surrogate pair is one character (above U+FFFF,
// so never with a byte), and half a pair on its own counts as U+FFFD, the replacement character.
Latin1Text ToLatin1(std::u16string_view text);

} // namespace tamsel
