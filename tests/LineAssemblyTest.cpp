/*
 * Checks how received chunks become pane lines: LF ends a line, CR is dropped wherever it stands,
 * and the last line stays open for the next chunk. One table runs against both a plain vector pane
 * and LineStore, so the two must agree line for line. Further tests cut one stream at each pair of
 * positions and check that a cleared pane starts again with nothing carried over.
 */
#include "LineAssembly.h"
#include "LineStore.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace tamsel {
namespace {

// The pane as a plain list of lines.
class VectorPane : public LinePane {
public:
    std::vector<std::string> lines;

    std::size_t LineCount() const override { return lines.size(); }
    // Needs at least one line, since back() on an empty vector is undefined; an empty pane has to
    // get its first line through AppendLine.
    void ExtendLastLine(std::string_view run) override { lines.back().append(run); }
    void AppendLine(std::string_view line) override { lines.emplace_back(line); }
    void Clear() override { lines.clear(); }
};

// An LF at the end of the chunks leaves an empty open line, so "AB" then "C\n" expects {"ABC",
// ""}, not {"ABC"}.
struct Case {
    const char* name;
    std::vector<std::string> before; // the pane's lines before the chunks arrive
    std::vector<std::string> chunks;
    std::vector<std::string> lines;
};

class LineRule : public testing::TestWithParam<Case> {};

TEST_P(LineRule, ChunksBecomeTheseLines) {
    VectorPane pane;
    pane.lines = GetParam().before;
    for (const std::string& chunk : GetParam().chunks)
        AssembleLines(pane, chunk);
    EXPECT_EQ(pane.lines, GetParam().lines);
}

// The earlier lines go in through AppendLine, not as a chunk, so the last of them is the open line
// that the first chunk extends.
TEST_P(LineRule, TheCompactStoreGivesTheSameLines) {
    LineStore store;
    for (const std::string& line : GetParam().before)
        store.AppendLine(line);
    for (const std::string& chunk : GetParam().chunks)
        AssembleLines(store, chunk);
    std::vector<std::string> lines;
    for (std::size_t i = 0; i < store.LineCount(); ++i)
        lines.emplace_back(store.Line(i));
    EXPECT_EQ(lines, GetParam().lines);
}

// The row with control bytes gives its length of 4 explicitly, because a string built from the
// bare literal would stop at the leading NUL and be empty.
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
                    Case{"AnEmptyPaneStartsWithOneLine", {}, {"Z"}, {"Z"}}),
    [](const testing::TestParamInfo<Case>& row) { return std::string(row.param.name); });

// The 35 characters give 36 cut positions and 666 pairs with a <= b. Equal cuts and cuts at the
// ends produce empty chunks, which must not change the result, and some cuts fall between a CR and
// its LF.
TEST(LineRuleSplits, TheSameStreamCutAnywhereGivesTheSameLines) {
    const std::string stream = "first\r\nsecond\n\n\rthird\r\r\nfourth\nopen";
    VectorPane whole;
    AssembleLines(whole, stream);
    for (std::size_t a = 0; a <= stream.size(); ++a) {
        for (std::size_t b = a; b <= stream.size(); ++b) {
            VectorPane cut;
            AssembleLines(cut, stream.substr(0, a));
            AssembleLines(cut, stream.substr(a, b - a));
            AssembleLines(cut, stream.substr(b));
            ASSERT_EQ(cut.lines, whole.lines) << "cut at " << a << " and " << b;
        }
    }
}

// Without the Clear, "Z" would extend the empty open line after "lines" and the pane would hold
// three lines.
TEST(LineRuleClear, AfterClearTheNextChunkStartsAfresh) {
    VectorPane pane;
    AssembleLines(pane, "old\nlines\n");
    pane.Clear();
    AssembleLines(pane, "Z");
    EXPECT_EQ(pane.lines, std::vector<std::string>{"Z"});
}

} // namespace
} // namespace tamsel
