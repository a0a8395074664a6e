// SPDX-License-Identifier: GPL-3.0-or-later
#include "send/SendBytes.h"

#include <gtest/gtest.h>

namespace tamsel {
namespace {

// Turns UTF-16 text into one byte per character up to U+00FF, and throws ESendText for the whole
// text if a character lies above that.
TEST(SendBytes, OneBytePerCharacterNothingAddedOrRemoved) {
    EXPECT_EQ(SendBytes(u"AT+X?"), "AT+X?");
    EXPECT_EQ(SendBytes(u"   "), "   ");
    // The lengths are given because the NUL in the third place would otherwise end both strings
    // early.
    EXPECT_EQ(SendBytes(std::u16string(u"\u00e9\u00ff\u0000\u0080", 4)), std::string("\xe9\xff\0\x80", 4));
}

TEST(SendBytes, ACharacterWithoutOneByteIsRefusedByName) {
    try {
        SendBytes(u"price \u20ac5");
        FAIL() << "sent";
    } catch (const ESendText& e) {
        const std::string message = e.what();
        EXPECT_NE(message.find("\"\xe2\x82\xac\""), std::string::npos) << message;
        EXPECT_NE(message.find("U+20AC"), std::string::npos) << message;
        EXPECT_EQ(message.rfind("Nothing was sent", 0), 0u) << message;
    }
    EXPECT_THROW(SendBytes(u"\U0001F600"), ESendText);
}

} // namespace
} // namespace tamsel
