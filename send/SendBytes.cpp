// SPDX-License-Identifier: GPL-3.0-or-later
#include "send/SendBytes.h"

#include "text/Utf8.h"

#include <cstdio>
#include <utility>

namespace tamsel {

// Lets ToViewBytes convert the text and returns the bytes only when no character was left out;
// otherwise it throws, showing the character and its code, such as U+20AC for the euro sign.
std::string SendBytes(std::u16string_view text, bool utf8) {
    Latin1Text bytes = ToViewBytes(text, utf8);
    if (const std::optional<char32_t> c = bytes.leftOut) {
        char code[16];
        std::snprintf(code, sizeof code, "U+%04X", static_cast<unsigned>(*c));
        std::string character;
        AppendUtf8(character, *c);
        throw ESendText("Nothing was sent: the character \"" + character + "\" (" + code +
                        ") cannot be sent as one byte. Only characters U+0000 to U+00FF can be sent.");
    }
    // A member of a local object is not moved on return by itself; without std::move it would be
    // copied.
    return std::move(bytes.bytes);
}

} // namespace tamsel
