// SPDX-License-Identifier: GPL-3.0-or-later
#include "pane/MarkedLines.h"

#include <gtest/gtest.h>
#include <vector>

using namespace tamsel;

namespace {

std::vector<std::size_t> MarkedOf(const MarkedLines& marks, std::size_t lines) {
    std::vector<std::size_t> out;
    for (std::size_t line = 0; line < lines; ++line)
        if (marks.Marked(line)) out.push_back(line);
    return out;
}

struct EditCase {
    std::size_t from;
    bool fromLineStart;
    std::size_t removedTo, insertedTo;
    std::vector<std::size_t> marked; // of lines 2, 5 and 8 before the edit
};

class MarkedLinesEdit : public testing::TestWithParam<EditCase> {};

} // namespace

TEST(MarkedLines, EmptyAtFirstAndAfterClear) {
    MarkedLines marks;
    EXPECT_TRUE(marks.Empty());
    marks.Mark(3, 5);
    EXPECT_EQ(MarkedOf(marks, 10), (std::vector<std::size_t>{3, 4}));
    marks.Clear();
    EXPECT_TRUE(marks.Empty());
}

TEST(MarkedLines, MarkingALineTwiceKeepsOneMark) {
    MarkedLines marks;
    marks.Mark(1, 3);
    marks.Mark(2, 4);
    EXPECT_EQ(MarkedOf(marks, 10), (std::vector<std::size_t>{1, 2, 3}));
}

TEST_P(MarkedLinesEdit, MarksMoveWithTheText) {
    MarkedLines marks;
    marks.Mark(2, 3);
    marks.Mark(5, 6);
    marks.Mark(8, 9);
    const EditCase& c = GetParam();
    marks.Edited(c.from, c.fromLineStart, c.removedTo, c.insertedTo);
    EXPECT_EQ(MarkedOf(marks, 20), c.marked);
}

INSTANTIATE_TEST_SUITE_P(Edits, MarkedLinesEdit,
                         testing::Values(EditCase{5, false, 5, 5, {2, 5, 8}},  // within a line
                                         EditCase{3, false, 3, 5, {2, 7, 10}}, // two lines inserted before
                                         EditCase{5, false, 5, 6, {2, 5, 9}},  // a marked line split
                                         EditCase{4, false, 6, 4, {2, 6}},     // a marked line removed
                                         EditCase{2, false, 5, 2, {2, 5}},     // joined into a marked one
                                         EditCase{0, true, 9, 0, {}},          // all of them removed
                                         EditCase{9, false, 9, 12, {2, 5, 8}}, // after the last
                                         // At a line start the tail's line keeps its mark.
                                         EditCase{5, true, 5, 6, {2, 6, 9}}, // a line typed above
                                         EditCase{4, true, 5, 4, {2, 4, 7}}, // a marked tail joined up
                                         EditCase{5, true, 6, 5, {2, 7}},    // a marked line removed
                                         EditCase{2, true, 5, 2, {2, 5}}));  // a marked tail kept
                                                                             // after the last
