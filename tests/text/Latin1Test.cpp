// SPDX-License-Identifier: GPL-3.0-or-later
#include "text/Latin1.h"

#include <gtest/gtest.h>

namespace tamsel {
namespace {

// Runs ToLatin1 on text it can hold whole and on text it cannot. The first test feeds all 256
// characters that have a byte and expects them back unchanged, with leftOut empty; the second
// walks a table in which each row lacks a byte for something and checks both the kept bytes and
// the first character dropped.
TEST(ToLatin1, EveryCharacterUpToU00FFIsTheByteOfItsNumber) {
    std::u16string all;
    std::string bytes;
    // The counter is an int because an unsigned char would wrap from 0xFF to 0 and the loop would
    // not end.
    for (int c = 0; c <= 0xFF; ++c) {
        all += static_cast<char16_t>(c);
        bytes += static_cast<char>(c);
    }
    const Latin1Text text = ToLatin1(all);
    EXPECT_EQ(text.bytes, bytes);
    EXPECT_EQ(text.leftOut, std::nullopt);
    EXPECT_EQ(ToLatin1(u"").bytes, "");
}

// Characters without a byte are left out, never turned into '?', and the first is named.
TEST(ToLatin1, ACharacterWithoutAByteIsLeftOutAndTheFirstNamed) {
    const struct {
        const char* name;
        std::u16string text;
        std::string bytes;
        char32_t leftOut;
    } rows[] = {
        {"one above U+00FF", u"5 \u20ac", "5 ", U'\u20ac'},
        {"the first of several", u"a\u0100b\u20acc", "abc", U'\u0100'},
        {"a pair is one character", u"x\U0001F600y", "xy", U'\U0001F600'},
        {"half a pair", std::u16string(u"x\xD83Dy", 3), "xy", U'\uFFFD'},
        {"a low half alone", std::u16string(u"\xDE00z", 2), "z", U'\uFFFD'},
        {"a question mark stays one", u"?\u20ac?", "??", U'\u20ac'},
    };
    for (const auto& row : rows) {
        const Latin1Text text = ToLatin1(row.text);
        EXPECT_EQ(text.bytes, row.bytes) << row.name;
        EXPECT_EQ(text.leftOut, row.leftOut) << row.name;
    }
}

} // namespace
} // namespace tamsel
