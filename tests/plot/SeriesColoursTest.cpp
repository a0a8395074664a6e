// SPDX-License-Identifier: GPL-3.0-or-later
#include "plot/SeriesColours.h"

#include <gtest/gtest.h>

namespace tamsel {
namespace {

// Light palettes paint the plot on white, dark ones on a near-black grey.
TEST(SeriesColours, EveryColourReadsOnLightAndDarkBackgrounds) {
    for (std::uint32_t background : {0xFFFFFFu, 0x1E1E1Eu, 0x2B2B2Bu})
        for (std::uint32_t colour : kSeriesColours)
            EXPECT_GE(ContrastRatio(colour, background), 3.0) << std::hex << colour << " on " << background;
}

TEST(SeriesColours, ContrastOfBlackOnWhiteIsTwentyOne) {
    EXPECT_DOUBLE_EQ(ContrastRatio(0x000000, 0xFFFFFF), 21.0);
}

} // namespace
} // namespace tamsel
