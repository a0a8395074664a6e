// SPDX-License-Identifier: GPL-3.0-or-later
#include "meter/GreenBand.h"

#include <gtest/gtest.h>
#include <utility>

namespace tamsel {
namespace {

// The meter's bands as designed: 192 green, 32 yellow and 31 red segments, 255 in all. The
// window test checks only that the track bar is wired to this.
TEST(GreenBand, TopOfTheFirstBandInMeterUnits) {
    const std::pair<int, int> rows[] = {{1024, 771}, {2048, 1542}, {256, 192}, {512, 385}, {0, 0}};
    for (auto [max, top] : rows)
        EXPECT_EQ(GreenBandTop(max, 192, 32, 31), top) << max;
    EXPECT_EQ(GreenBandTop(100, 0, 0, 0), 0);
}

} // namespace
} // namespace tamsel
