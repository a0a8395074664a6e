// SPDX-License-Identifier: GPL-3.0-or-later
#include "send/SendMessages.h"

#include <gtest/gtest.h>

namespace tamsel {
namespace {

// Pins the exact sentence, with the bytes sent before the total: 3, then 10.
TEST(ShortWrite, SaysHowManyOfHowManyBytesWentOut) {
    EXPECT_EQ(ShortWriteMessage(3, 10), "The write time limit ran out: only 3 of 10 bytes were sent.");
}

} // namespace
} // namespace tamsel
