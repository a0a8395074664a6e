// SPDX-License-Identifier: GPL-3.0-or-later
#include "lines/LineAssembly.h"
#include "lines/LineStore.h"
#include "support/FillStore.h"

#include <gtest/gtest.h>
#include <random>
#include <string>
#include <vector>

namespace tamsel {
namespace {

// The pane as a plain list of lines.
class VectorPane : public LinePane {
public:
    std::vector<std::string> lines;

    std::size_t LineCount() const override { return lines.size(); }
    // back() needs at least one line, so AssembleLines has to append a line to an empty pane
    // before it extends anything.
    void ExtendLastLine(std::string_view run) override { lines.back().append(run); }
    // Copies the bytes, since the view may point into a chunk that does not outlive the call.
    void AppendLine(std::string_view line) override { lines.emplace_back(line); }
    void Clear() override { lines.clear(); }
};

struct Case {
    const char* name;
    std::vector<std::string> before; // the pane's lines before the chunks arrive
    std::vector<std::string> chunks;
    // The open last line is listed as well, so text that ends in LF gives a final "".
    std::vector<std::string> lines;
};

// Both tests below run every row, one on the plain VectorPane and one on LineStore. A row that
// fails only in the second points to the store and not to the line rule.
class LineRule : public testing::TestWithParam<Case> {};

TEST_P(LineRule, ChunksBecomeTheseLines) {
    VectorPane pane;
    pane.lines = GetParam().before;
    for (const std::string& chunk : GetParam().chunks)
        AssembleLines(pane, chunk);
    EXPECT_EQ(pane.lines, GetParam().lines);
}

TEST_P(LineRule, TheCompactStoreGivesTheSameLines) {
    LineStore store;
    test::Fill(store, GetParam().before);
    for (const std::string& chunk : GetParam().chunks)
        AssembleLines(store, chunk);
    // The lines are copied out of the store so that they compare directly with the table's
    // strings.
    std::vector<std::string> lines;
    for (std::size_t i = 0; i < store.LineCount(); ++i)
        lines.emplace_back(store.Line(i));
    EXPECT_EQ(lines, GetParam().lines);
}

// In "A\n\rB" the LF ends "A", the CR is dropped and "B" opens the next line. A chunk holding only
// CR still leaves one empty line, so even a chunk without text creates the first line. The control
// bytes need an explicit length of 4 because they start with a zero byte, where a plain literal
// would end.
INSTANTIATE_TEST_SUITE_P(
    Table, LineRule,
    testing::Values(Case{"CrLfEndsALineAndTheRestIsOpen", {}, {"AB\r\nCD"}, {"AB", "CD"}},
                    Case{"ALineInTwoChunksIsJoined", {}, {"AB", "C\n"}, {"ABC", ""}},
                    Case{"OnlyLfGivesTwoEmptyLines", {}, {"\n"}, {"", ""}},
                    Case{"OnlyCrGivesOneEmptyLine", {}, {"\r"}, {""}},
                    Case{"TwoLfsAfterAnOpenLine", {"X"}, {"\n\n"}, {"X", "", ""}},
                    Case{"CrInsideALineIsDropped", {}, {"A\rB\n"}, {"AB", ""}},
                    Case{"LfCrEndsALineToo", {}, {"A\n\rB"}, {"A", "B"}},
                    Case{"ALoneCrEndsNothing", {}, {"A\r", "B"}, {"AB"}},
                    Case{"WhatTheUserTypedJoinsTheOpenLine", {"hi"}, {"yo\n"}, {"hiyo", ""}},
                    Case{"ControlAndHighBytesPassUnchanged",
                         {},
                         {std::string("\0\x08\x1b\xff", 4)},
                         {std::string("\0\x08\x1b\xff", 4)}},
                    Case{"AnEmptyPaneStartsWithOneLine", {}, {"Z"}, {"Z"}},
                    // Past the first 16 bytes of a line the search takes many bytes at once.
                    Case{"LongLinesSplitTheSame",
                         {},
                         {std::string(40, 'a') + "\r" + std::string(30, 'b') + "\r\n" + std::string(17, 'c') +
                          "\n\r" + std::string(50, 'd')},
                         {std::string(40, 'a') + std::string(30, 'b'), std::string(17, 'c'),
                          std::string(50, 'd')}}),
    [](const testing::TestParamInfo<Case>& row) { return std::string(row.param.name); });

TEST(LineRuleSplits, TheSameStreamCutAnywhereGivesTheSameLines) {
    // Holds CR LF, LF LF, LF CR and CR CR LF, so some cuts fall between the bytes of each group.
    const std::string stream = "first\r\nsecond\n\n\rthird\r\r\nfourth\nopen";
    // The expected lines come from the same function fed in one piece, so this test shows that
    // cuts do not matter, while the table shows that the lines are right.
    VectorPane whole;
    AssembleLines(whole, stream);
    for (std::size_t a = 0; a <= stream.size(); ++a) {
        // b starts at a and both may reach the end, so the first, middle or last chunk can be
        // empty, which must change nothing.
        for (std::size_t b = a; b <= stream.size(); ++b) {
            VectorPane cut;
            AssembleLines(cut, stream.substr(0, a));
            AssembleLines(cut, stream.substr(a, b - a));
            AssembleLines(cut, stream.substr(b));
            ASSERT_EQ(cut.lines, whole.lines) << "cut at " << a << " and " << b;
        }
    }
}

// Random streams with CR and LF sparse or dense, in random chunks, against the rule read plainly:
// split at every LF, drop every CR.
TEST(LineRuleSplits, RandomStreamsGiveTheRulesLines) {
    std::mt19937 random(11);
    for (const unsigned oneIn : {2u, 7u, 60u}) {
        std::string stream;
        for (int i = 0; i < 20000; ++i) {
            // Two of the 2 * oneIn values are line-end bytes, 0 for LF and 1 for CR, so together
            // they make up one byte in oneIn: every second byte for 2, one in sixty for 60.
            const unsigned pick = random() % (2 * oneIn);
            stream += pick == 0 ? '\n' : pick == 1 ? '\r' : static_cast<char>('a' + pick % 26);
        }
        // Starts with one empty line, because the text before the first LF needs a line to go to.
        std::vector<std::string> expected(1);
        for (const char c : stream) {
            if (c == '\n')
                expected.emplace_back();
            else if (c != '\r')
                expected.back() += c;
        }
        VectorPane pane;
        for (std::size_t at = 0; at < stream.size();) {
            // Sizes run from 0 to 299, so empty chunks occur too. substr cuts the last one off at
            // the end of the stream, and `at` may then pass the end, which stops the loop.
            const std::size_t size = random() % 300;
            AssembleLines(pane, std::string_view(stream).substr(at, size));
            at += size;
        }
        EXPECT_EQ(pane.lines, expected) << "CR and LF one in " << oneIn;
    }
}

TEST(LineRuleClear, AfterClearTheNextChunkStartsAfresh) {
    VectorPane pane;
    AssembleLines(pane, "old\nlines\n");
    // The old text ended in LF and left an empty open line. Clear removes that as well, so "Z"
    // must get a new first line and not extend one that is gone.
    pane.Clear();
    AssembleLines(pane, "Z");
    EXPECT_EQ(pane.lines, std::vector<std::string>{"Z"});
}

} // namespace
} // namespace tamsel
