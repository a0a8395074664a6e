// SPDX-License-Identifier: GPL-3.0-or-later
#include "pane/AttributeCheckpoints.h"
#include "support/FillStore.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

using namespace tamsel;

namespace {

constexpr CellRule kColours{true, true};

// Lines where about one in seven sets a colour, one in eleven resets, some set two at once.
std::vector<std::string> ColouredLines(std::size_t count) {
    std::mt19937 random(7);
    const char* escapes[] = {"\x1B[31m", "\x1B[0;32m", "\x1B[1m", "\x1B[38;5;208m", "\x1B[0m", "\x1B[2K"};
    std::vector<std::string> lines;
    for (std::size_t i = 0; i < count; ++i) {
        std::string line = "line " + std::to_string(i);
        if (random() % 7 == 0) line += escapes[random() % 6];
        if (random() % 11 == 0) line = escapes[4] + line;
        lines.push_back(line);
    }
    return lines;
}

Attributes ScanFromStart(const LineStore& store, std::size_t line) {
    Attributes a;
    for (std::size_t i = 0; i < line; ++i)
        a = AfterLine(a, store.Line(i), kColours);
    return a;
}

TEST(AttributeCheckpoints, AFarLineHasWhatAScanFromTheStartGives) {
    LineStore store;
    test::Fill(store, ColouredLines(5 * AttributeCheckpoints::kSpacing + 17));
    AttributeCheckpoints marks;
    // Far first, then back, then neighbours down (the painter's order), then across marks.
    for (const std::size_t line : {5 * AttributeCheckpoints::kSpacing + 16, std::size_t{3}, std::size_t{4},
                                   std::size_t{5}, AttributeCheckpoints::kSpacing - 1,
                                   AttributeCheckpoints::kSpacing, 3 * AttributeCheckpoints::kSpacing + 5})
        EXPECT_EQ(marks.AtLineStart(store, line, kColours), ScanFromStart(store, line)) << line;
}

TEST(AttributeCheckpoints, AnEditChangesTheAnswersAfterIt) {
    LineStore store;
    test::Fill(store, ColouredLines(3 * AttributeCheckpoints::kSpacing));
    AttributeCheckpoints marks;
    const std::size_t far = 3 * AttributeCheckpoints::kSpacing - 1;
    marks.AtLineStart(store, far, kColours);
    // A colour set near the start, on a line with nothing after it, runs on to the far line.
    store.Erase({10, 0}, {10, store.LineLength(10)});
    store.Insert({10, 0}, "\x1B[35mx");
    for (std::size_t line = 11; line < far; ++line)
        if (store.Line(line).find('\x1B') != std::string_view::npos)
            store.Erase({line, 0}, {line, store.LineLength(line)});
    marks.Invalidate(10);
    EXPECT_EQ(marks.AtLineStart(store, far, kColours), (Attributes{6, 0, 0}));
    EXPECT_EQ(marks.AtLineStart(store, far, kColours), ScanFromStart(store, far));
}

TEST(AttributeCheckpoints, NothingWhenEscapesAreShown) {
    LineStore store;
    test::Fill(store, {"\x1B[31m", "x"});
    AttributeCheckpoints marks;
    EXPECT_EQ(marks.AtLineStart(store, 1, CellRule{true, false}), Attributes{});
    EXPECT_EQ(marks.AtLineStart(store, 1, kColours), (Attributes{2, 0, 0}));
}

} // namespace
