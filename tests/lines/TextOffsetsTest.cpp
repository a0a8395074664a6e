// SPDX-License-Identifier: GPL-3.0-or-later
#include "lines/TextOffsets.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace tamsel;
namespace offsets = text_offsets;
using Pos = LineStore::Pos;

namespace {

// Holds the same lines twice, in a store and as one string, so that offsets into the string can
// check the store. {"ab", "", "cde", ""} becomes "ab\n\ncde\n": 5 characters and 3 breaks, 8 in
// all.
struct Text {
    LineStore store;
    std::string joined; // the lines as copy gives them
    explicit Text(const std::vector<std::string>& lines) {
        for (const std::string& line : lines) {
            // Asks the store and not `joined`, which is still empty after a first empty line: {"",
            // ""} must give one break.
            if (store.LineCount() > 0) joined += '\n';
            store.AppendLine(line);
            joined += line;
        }
    }
};

// Every offset of a few texts maps to the position copy would put it at, and back.
TEST(TextOffsets, EveryOffsetRoundTrips) {
    const std::vector<std::vector<std::string>> texts = {
        {}, {""}, {"", ""}, {"abc"}, {"ab", "", "cde", ""}, {"", "x", "", "", "yz"}};
    for (const auto& lines : texts) {
        const Text t(lines);
        ASSERT_EQ(offsets::CharacterCount(t.store), t.joined.size());
        Pos walk{};
        // The end offset is included. In "ab\n\ncde\n" offset 2 is {0, 2}, before the break, and
        // offset 3 is {1, 0}.
        for (std::uint64_t offset = 0; offset <= t.joined.size(); ++offset) {
            EXPECT_EQ(offsets::PosOf(t.store, offset), walk) << t.joined << " @" << offset;
            EXPECT_EQ(offsets::OffsetOf(t.store, walk), offset) << t.joined << " @" << offset;
            if (offset < t.joined.size())
                walk = t.joined[offset] == '\n' ? Pos{walk.line + 1, 0} : Pos{walk.line, walk.col + 1};
        }
        EXPECT_EQ(offsets::PosOf(t.store, t.joined.size() + 5), t.store.End()); // past the end
    }
}

struct WordCase {
    const char* line;
    std::size_t col;
    offsets::Span word;
};

class WordAt : public testing::TestWithParam<WordCase> {};

TEST_P(WordAt, FindsTheSegment) {
    const WordCase& c = GetParam();
    // The qualifier is needed: inside this test the bare name means the fixture class.
    EXPECT_EQ(offsets::WordAt(c.line, c.col), c.word) << c.line << " @" << c.col;
}

// Spans are half-open. In "a_1+=b" column 3 gives {3, 5}, the run "+=". The control byte joins the
// blanks around it. The last literal is split because "\xd72" would read the 2 as part of the
// escape.
INSTANTIATE_TEST_SUITE_P(Table, WordAt,
                         testing::Values(WordCase{"alpha beta", 0, {0, 5}}, WordCase{"alpha beta", 4, {0, 5}},
                                         WordCase{"alpha beta", 5, {5, 6}},
                                         WordCase{"alpha beta", 9, {6, 10}}, WordCase{"a_1+=b", 2, {0, 3}},
                                         WordCase{"a_1+=b", 3, {3, 5}}, WordCase{"x  \x01 y", 2, {1, 5}},
                                         WordCase{"\xe9t\xe9!", 1, {0, 3}},
                                         WordCase{"caf\xe9\xd7"
                                                  "2",
                                                  4,
                                                  {4, 5}}));

TEST(TextOffsets, WindowHoldsTheLastCharacters) {
    EXPECT_EQ(offsets::WindowStart(5, 10), 0u);
    EXPECT_EQ(offsets::WindowStart(10, 10), 0u);
    EXPECT_EQ(offsets::WindowStart(13, 10), 3u);
    // The low 32 bits of this count are all zero, so a count cut to 32 bits would give 0 instead
    // of 19327352833.
    EXPECT_EQ(offsets::WindowStart(std::uint64_t{5} << 32, INT32_MAX), (std::uint64_t{5} << 32) - INT32_MAX);
}

} // namespace
