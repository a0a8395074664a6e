// SPDX-License-Identifier: GPL-3.0-or-later
#include "lines/ArrivalTimes.h"

#include <gtest/gtest.h>
#include <random>
#include <string>
#include <vector>

namespace tamsel {
namespace {

using Time = ArrivalTimes::Time;

// Checks that ArrivalTimes gives a line the time of the delivery that brought its first byte, or
// its line break if it is empty, and that typed lines have no time. The table cases replay
// deliveries, edits and clears in order, then compare the times of the lines and the number of
// stamps kept. The random test applies the same kinds of change to a plain list with one time per
// line and compares after each step. Times are written as seconds after At(0), with -1 for a line
// that has none.
Time At(int seconds) {
    return Time(std::chrono::seconds(1'700'000'000 + seconds));
}

// The times of lines [0, count): the second of At() each came at, -1 for none.
std::vector<int> Times(const ArrivalTimes& times, std::size_t count) {
    std::vector<int> out;
    for (std::size_t i = 0; i < count; ++i) {
        const auto t = times.TimeOf(i);
        out.push_back(
            t ? static_cast<int>(std::chrono::duration_cast<std::chrono::seconds>(*t - At(0)).count()) : -1);
    }
    return out;
}

struct Step {
    enum Kind { Receive, Edit, Clear } kind;
    std::size_t a = 0, b = 0, c = 0; // Receive: lines before and after; Edit: from, removedTo, insertedTo
    bool emptyBefore = false, emptyAfter = false; // Receive: whether the last line was empty
    int second = 0;
};

struct Case {
    const char* name;
    std::vector<Step> steps;
    std::vector<int> times; // of every line afterwards
    // Checked beside the times because a needless extra stamp would not show in them. A stretch
    // without a time takes a stamp too: {1, -1} needs 2.
    std::size_t stamps;
};

// A delivery at `second` that took the pane from `before` lines to `after`; E and F tell
// whether the last line was empty or filled.
constexpr bool E = true, F = false;
Step Receive(std::size_t before, bool emptyBefore, std::size_t after, bool emptyAfter, int second) {
    return {Step::Receive, before, after, 0, emptyBefore, emptyAfter, second};
}
Step Edit(std::size_t from, std::size_t removedTo, std::size_t insertedTo) {
    return {Step::Edit, from, removedTo, insertedTo};
}

const Case kCases[] = {
    {"OneStampPerDeliveryNotPerLine", {Receive(0, E, 3, F, 1), Receive(3, F, 5, F, 2)}, {1, 1, 1, 2, 2}, 2},
    {"LengtheningTheOpenLineAddsNoStamp", {Receive(0, E, 1, F, 1), Receive(1, F, 1, F, 2)}, {1}, 1},
    {"TheOpenLineKeepsItsFirstBytesTime", {Receive(0, E, 1, F, 1), Receive(1, F, 3, F, 2)}, {1, 2, 2}, 2},
    {"TheEmptyOpenLineHasNoTimeYet", {Receive(0, E, 2, E, 1)}, {1, -1}, 2},
    {"TheEmptyOpenLineTakesTheTimeOfItsFirstByte",
     {Receive(0, E, 2, E, 1), Receive(2, E, 2, F, 2)},
     {1, 2},
     2},
    {"ALineBreakAloneTimesTheEmptyLineItEnds",
     {Receive(0, E, 2, E, 1), Receive(2, E, 3, E, 2)},
     {1, 2, -1},
     3},
    {"ACrAloneChangesNothing", {Receive(0, E, 2, E, 1), Receive(2, E, 2, E, 2)}, {1, -1}, 2},
    {"TextTypedOnTheOpenLineKeepsNoTime", {Receive(0, E, 2, E, 1), Receive(2, F, 3, E, 2)}, {1, -1, -1}, 3},
    {"EnterInsideALineMakesAnUntimedLine",
     {Receive(0, E, 3, F, 1), Receive(3, F, 5, F, 2), Edit(1, 1, 2)},
     {1, 1, -1, 1, 2, 2},
     4},
    {"JoiningTwoLinesMovesTheRestUp",
     {Receive(0, E, 3, F, 1), Receive(3, F, 5, F, 2), Edit(2, 3, 2)},
     {1, 1, 1, 2},
     2},
    {"DeletingAcrossDeliveriesKeepsTheTimeAfterIt",
     {Receive(0, E, 3, F, 1), Receive(3, F, 6, F, 2), Receive(6, F, 8, F, 3), Edit(1, 6, 1)},
     {1, 1, 3},
     2},
    {"PastedLinesAtTheEndHaveNoTime", {Receive(0, E, 2, F, 1), Edit(1, 1, 4)}, {1, 1, -1, -1, -1}, 3},
    {"ReceivingAfterTypedLinesStampsAgain",
     {Receive(0, E, 2, F, 1), Edit(1, 1, 3), Receive(4, F, 6, F, 2)},
     {1, 1, -1, -1, 2, 2},
     3},
    {"TypedLinesBeforeAnyDeliveryHaveNoTime", {Edit(0, 0, 2), Receive(3, F, 4, F, 1)}, {-1, -1, -1, 1}, 2},
    {"ClearForgetsEverything", {Receive(0, E, 3, F, 1), {Step::Clear}, Receive(0, E, 1, F, 2)}, {2}, 1},
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name in place of its
// raw bytes.
void PrintTo(const Case& c, std::ostream* os) {
    *os << c.name;
}

class ArrivalCases : public testing::TestWithParam<Case> {};

TEST_P(ArrivalCases, LinesGetTheseTimes) {
    ArrivalTimes times;
    for (const Step& s : GetParam().steps) {
        if (s.kind == Step::Receive) times.Received({s.a, s.emptyBefore}, {s.b, s.emptyAfter}, At(s.second));
        if (s.kind == Step::Edit) times.Edited(s.a, s.b, s.c);
        if (s.kind == Step::Clear) times.Clear();
    }
    EXPECT_EQ(Times(times, GetParam().times.size()), GetParam().times);
    EXPECT_EQ(times.StampCount(), GetParam().stamps);
}

INSTANTIATE_TEST_SUITE_P(ArrivalTimes, ArrivalCases, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<Case>& row) { return std::string(row.param.name); });

// Against a plain time per line, through random deliveries and edits.
TEST(ArrivalTimes, MatchesATimePerLineThroughDeliveriesAndEdits) {
    // The fixed seed and the plain % give the same sequence on every run, so a failing round and
    // step can be repeated.
    std::mt19937 random(7);
    for (int round = 0; round < 50; ++round) {
        ArrivalTimes times;
        std::vector<int> perLine; // -1: no time
        bool openLineEmpty = true;
        for (int step = 1; step < 60; ++step) {
            // Two steps in three are deliveries. An empty list takes a delivery in any case,
            // because an edit needs a line to start from.
            if (random() % 3 != 0 || perLine.empty()) {
                // Taken before the first line is added below, so the first delivery reports 0
                // lines, as the table cases do.
                const ArrivalTimes::Lines before{perLine.size(), openLineEmpty};
                if (perLine.empty()) perLine.push_back(-1); // the empty line the rule starts with
                const std::size_t added = random() % 4;
                // A delivery can leave the last line empty only if it added lines or the line was
                // empty already: received bytes never empty a filled line.
                const bool nowEmpty = random() % 2 != 0 && (added > 0 || openLineEmpty);
                // Lengthening a filled line, or leaving an empty one empty, changes no time.
                if (added > 0 || (openLineEmpty && !nowEmpty)) {
                    // With {1, -1}, two lines added at step 5 and an empty end, the list becomes
                    // {1, 5}, then {1, 5, 5, 5}, then {1, 5, 5, -1}.
                    if (openLineEmpty) perLine.back() = step; // its first byte, or its line break
                    perLine.insert(perLine.end(), added, step);
                    if (nowEmpty) perLine.back() = -1;
                }
                times.Received(before, {perLine.size(), nowEmpty}, At(step));
                openLineEmpty = nowEmpty;
            } else {
                const std::size_t from = random() % perLine.size();
                // Lies between `from` and the last line, both included; equal to `from` it removes
                // nothing.
                const std::size_t removedTo = from + random() % (perLine.size() - from);
                const std::size_t inserted = random() % 3;
                // The + 1 keeps line `from` itself. {1, 1, 2, 2} with from 1, removedTo 2 and one
                // line inserted becomes {1, 1, -1, 2}.
                std::vector<int> next(perLine.begin(), perLine.begin() + static_cast<long>(from) + 1);
                next.insert(next.end(), inserted, -1);
                next.insert(next.end(), perLine.begin() + static_cast<long>(removedTo) + 1, perLine.end());
                perLine = next;
                times.Edited(from, removedTo, from + inserted);
                // An edit may leave the last line filled or empty. Picking either at random also
                // covers text typed on an open line that had no time yet.
                openLineEmpty = random() % 2 != 0;
            }
            ASSERT_EQ(Times(times, perLine.size()), perLine) << "round " << round << " step " << step;
        }
    }
}

} // namespace
} // namespace tamsel
