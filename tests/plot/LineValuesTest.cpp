// SPDX-License-Identifier: GPL-3.0-or-later
#include "plot/LineValues.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace tamsel {
namespace {

// Feeds short lines and one line of 20000 numbers to ParseLineValues and compares the resulting
// lists of LineValue exactly. Each Case becomes a test of its own, named by the lambda that closes
// the table. An expected value is written as name, position, number: a labelled one has its label
// and position 0, an unlabelled one an empty name and a position counted from 1.
struct Case {
    const char* name;
    std::string line;
    std::vector<LineValue> values;
};

class LineValues : public testing::TestWithParam<Case> {};

TEST_P(LineValues, LineGivesTheseValues) {
    // The entry already in the vector must be gone afterwards, also when the line holds no value,
    // so the parser has to replace the contents and not append.
    std::vector<LineValue> out{{"stale", 9, 9}};
    const bool any = ParseLineValues(GetParam().line, out);
    EXPECT_EQ(out, GetParam().values);
    EXPECT_EQ(any, !GetParam().values.empty());
}

const std::string kLong = [] {
    std::string line;
    for (int i = 0; i < 20000; ++i)
        line += std::to_string(i) + ' ';
    return line;
}();

// Only plain numbers use up a position: in "7 x=1 8" the 8 gets 2, and in "T 12V ok 3 =4 x: y" the
// 3 gets 1, after three junk fields.
INSTANTIATE_TEST_SUITE_P(
    Table, LineValues,
    testing::Values(
        Case{"LabelledWithEquals", "temp=23.5 hum=40", {{"temp", 0, 23.5}, {"hum", 0, 40}}},
        Case{"LabelledWithColons", "a:1 b:2", {{"a", 0, 1}, {"b", 0, 2}}},
        Case{"CommasNumberByPosition", "1.0,2.5,-3", {{"", 1, 1.0}, {"", 2, 2.5}, {"", 3, -3}}},
        Case{"TabsAndRunsOfSeparators", "\t4 ,, 5\t\t6 ", {{"", 1, 4}, {"", 2, 5}, {"", 3, 6}}},
        Case{"LabelThenValueAsTheNextField", "temp: 21 rh= 30", {{"temp", 0, 21}, {"rh", 0, 30}}},
        Case{"MixedLabelledAndPlain", "7 x=1 8", {{"", 1, 7}, {"x", 0, 1}, {"", 2, 8}}},
        Case{"Signs", "+5 -6 x=+7 y=-0", {{"", 1, 5}, {"", 2, -6}, {"x", 0, 7}, {"y", 0, -0.0}}},
        Case{"Exponents", "1e3 -2.5E-2 x=6.02e+23", {{"", 1, 1e3}, {"", 2, -2.5e-2}, {"x", 0, 6.02e23}}},
        Case{"ExactDecimalReading", "0.1 123456789.123456789", {{"", 1, 0.1}, {"", 2, 123456789.123456789}}},
        Case{"JunkFieldsArePassedOver", "T 12V ok 3 =4 x: y", {{"", 1, 3}}},
        Case{"WordsOnly", "hello world", {}}, Case{"Empty", "", {}}, Case{"SeparatorsOnly", " ,\t, ", {}},
        Case{"InfinityAndNanAreNoNumbers", "inf nan x=inf -infinity", {}},
        Case{"DoubleSignsAndBareSigns", "+-3 -- + - 1.2.3", {}}, Case{"HexIsNoNumber", "0x10", {}},
        Case{"OutOfRangeIsNoNumber", "1e999", {}},
        Case{"NonAsciiLabels",
             "\xc2\xb0"
             "C=21.5 \xe6\xb8\xa9\xe5\xba\xa6:3 caf\xe9=1",
             {{"\xc2\xb0"
               "C",
               0, 21.5},
              {"\xe6\xb8\xa9\xe5\xba\xa6", 0, 3},
              {"caf\xe9", 0, 1}}},
        Case{"ControlBytesAreJunk",
             std::string("\0"
                         "1 \x07",
                         4),
             {}},
        Case{"ALabelNeedsANameBeforeItsSign", ":5 =6", {}},
        Case{"FirstSignSplitsTheLabel", "a=b=3 a:b:4", {}}),
    [](const testing::TestParamInfo<Case>& row) { return std::string(row.param.name); });

TEST(LineValuesLong, AVeryLongLineKeepsEveryNumberInOrder) {
    std::vector<LineValue> out;
    ASSERT_TRUE(ParseLineValues(kLong, out));
    ASSERT_EQ(out.size(), 20000u);
    // The numbers start at 0 and positions at 1, so number i is expected at position i + 1.
    for (int i = 0; i < 20000; ++i)
        EXPECT_EQ(out[static_cast<std::size_t>(i)], (LineValue{"", i + 1, static_cast<double>(i)}));
}

} // namespace
} // namespace tamsel
