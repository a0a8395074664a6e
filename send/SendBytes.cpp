// SPDX-License-Identifier: GPL-3.0-or-later
#include "send/SendBytes.h"

#include "text/Latin1.h"

#include <cstdio>
#include <utility>

namespace tamsel {

namespace {

std::string Utf8(char32_t c) {
    std::string out;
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
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
    return out;
}

} // namespace

std::string SendBytes(std::u16string_view text) {
    Latin1Text bytes = ToLatin1(text);
    if (const std::optional<char32_t> c = bytes.leftOut) {
        char code[16];
        std::snprintf(code, sizeof code, "U+%04X", static_cast<unsigned>(*c));
        throw ESendText("Nothing was sent: the character \"" + Utf8(*c) + "\" (" + code +
                        ") cannot be sent as one byte. Only characters U+0000 to U+00FF can be sent.");
    }
    return std::move(bytes.bytes);
}

} // namespace tamsel
