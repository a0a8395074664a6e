// SPDX-License-Identifier: GPL-3.0-or-later
#include "meter/ReadingParser.h"

#include <gtest/gtest.h>
#include <limits>
#include <string>
#include <vector>

namespace tamsel {
namespace {

struct Case {
    const char* name;
    std::vector<std::string> chunks;
    std::optional<double> shown; // what the last chunk shows; nullopt: the read-out keeps its value
};

class Readings : public testing::TestWithParam<Case> {};

TEST_P(Readings, ChunksShowThisValue) {
    ReadingParser parser;
    std::optional<double> last;
    for (const std::string& chunk : GetParam().chunks)
        last = parser.Feed(chunk);
    EXPECT_EQ(last, GetParam().shown);
}

INSTANTIATE_TEST_SUITE_P(
    Table, Readings,
    testing::Values(Case{"WholeNumber", {"a:123\r\n"}, 123}, Case{"FractionKeepsItsPoint", {"a:1.5\n"}, 1.5},
                    Case{"MinusSignKept", {"a:-5\n"}, -5}, Case{"PlusSign", {"a:+8\n"}, 8},
                    Case{"TwoReadingsInOneChunkShowTheLast", {"a:12\r\na:34\r\n"}, 34},
                    Case{"ShortReadingWithItsLineEnd", {"a:7\n"}, 7},
                    Case{"ReadingWithoutLineEndWaits", {"a:7"}, std::nullopt},
                    Case{"ReadingSplitAcrossChunks", {"a:1", "23\n"}, 123},
                    Case{"SplitRightAfterTheColon", {"a:", "42\n"}, 42},
                    Case{"CrAloneEndsAReading", {"a:100\r", "a:101\r"}, 101},
                    Case{"TheLfOfCrLfShowsNothingMore", {"a:42\r", "\n"}, std::nullopt},
                    Case{"SpacesAroundTheValue", {"a:  17 \n"}, 17},
                    Case{"NotANumber", {"a:x\n"}, std::nullopt},
                    Case{"OtherPrefix", {"b:12\n"}, std::nullopt},
                    Case{"SpaceBeforeTheA", {" a:12\n"}, std::nullopt},
                    Case{"TrailingText", {"a:12V\n"}, std::nullopt},
                    Case{"PointWithoutDigits", {"a:1.\n", "a:.5\n"}, std::nullopt},
                    Case{"NoExponentsOrHex", {"a:1e3\n", "a:0x10\n", "a:inf\n"}, std::nullopt},
                    Case{"LongDigitRunsDoNotWrap", {"a:99999999999\n"}, 99999999999.0},
                    Case{"AnIgnoredLineAfterAReadingKeepsIt", {"a:5\nhello\n"}, 5},
                    Case{"OverlongLineIsDropped", {"a:1" + std::string(5000, '1') + "\n"}, std::nullopt},
                    Case{"AfterAnOverlongLineReadingsResume", {std::string(5000, 'z'), "a:9\n\na:3\n"}, 3}),
    [](const testing::TestParamInfo<Case>& row) { return std::string(row.param.name); });

TEST(Readings, APendingLineOfExactlyTheLimitIsKept) {
    ReadingParser parser;
    const std::string value = std::string(ReadingParser::kMaxPendingLine - 3, '0') + "1";
    EXPECT_EQ(parser.Feed("a:" + value + "\n"), 1.0);
}

// Never an exponent, where the shortest form would show round numbers and small fractions as
// 1e+05; past its shortest digits a large value is filled with zeros.
TEST(ReadingFormat, ShownAsPlainNumbers) {
    const std::pair<double, const char*> rows[] = {
        {123, "123"},
        {-5, "-5"},
        {1.5, "1.5"},
        {-0.0, "0"},
        {100000, "100000"},
        {1e6, "1000000"},
        {-300000, "-300000"},
        {0.0001, "0.0001"},
        {1e20, "100000000000000000000"},
        {0.1, "0.1"},
        {-0.000123, "-0.000123"},
        {123456789012345678901234567890.0, "123456789012345680000000000000"}, // no digits it never had
    };
    for (auto [value, text] : rows)
        EXPECT_EQ(FormatReading(value), text) << value;
    EXPECT_EQ(FormatReading(std::numeric_limits<double>::denorm_min()).substr(0, 6), "0.0000");
    EXPECT_EQ(FormatReading(std::numeric_limits<double>::max()).size(), 309u);
}

// Only the ASCII digits count as digits of a reading. The rows are the ends of the range and
// the bytes that look like digits: Latin-1 superscripts and fractions, and 0xB0..0xB9, which
// are the digits with the eighth bit set.
TEST(ReadingLine, OnlyAsciiDigitsAreDigits) {
    const std::pair<char, bool> rows[] = {
        {'0', true},     {'5', true},     {'9', true},     {'/', false},    {':', false},
        {'\xb0', false}, {'\xb9', false}, {'\xb2', false}, {'\xbd', false}, {'O', false},
    };
    for (auto [byte, digit] : rows)
        EXPECT_EQ(ParseReadingLine(std::string("a:1") + byte).has_value(), digit)
            << int(static_cast<unsigned char>(byte));
}

} // namespace
} // namespace tamsel
