/*
 * Checks which arrival time each line of a pane gets while deliveries and edits change the number
 * of lines. A table of short step lists and a random run both drive an ArrivalTimes, read it back
 * through Times and compare the result with a plain list of seconds. The table also pins
 * StampCount, so it fails if the times stay right but are held in more or fewer runs than
 * expected. ArrivalTimes is told line numbers only, never text, so each step has to match the line
 * count left by the step before it.
 */
#include "ArrivalTimes.h"

#include <gtest/gtest.h>
#include <random>
#include <string>
#include <vector>

namespace tamsel {
namespace {

using Time = ArrivalTimes::Time;

// Second 0 is the base that Times subtracts again, which lets the tables use small numbers. Steps
// start at second 1, so a real time cannot be mistaken for the -1 of an untimed line.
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

// For an Edit, line a itself stays; lines a + 1 to b are removed and lines a + 1 to c come in
// without a time. With b == a nothing is removed, with c == a nothing is added.
struct Step {
    enum Kind { Receive, Edit, Clear } kind;
    std::size_t a = 0, b = 0, c = 0; // Receive: lines before, lines after; Edit: from, removedTo, insertedTo
    bool openLineEmpty = false;
    int second = 0;
};

struct Case {
    const char* name;
    std::vector<Step> steps;
    std::vector<int> times; // of every line afterwards
    std::size_t stamps;
};

// The open line is the last one, at before - 1. If it was empty it takes the new time along with
// the added lines; otherwise only lines from before onwards do.
Step Receive(std::size_t before, bool openLineEmpty, std::size_t after, int second) {
    return {Step::Receive, before, after, 0, openLineEmpty, second};
}
Step Edit(std::size_t from, std::size_t removedTo, std::size_t insertedTo) {
    return {Step::Edit, from, removedTo, insertedTo};
}

const Case kCases[] = {
    {"OneStampPerDeliveryNotPerLine", {Receive(0, true, 3, 1), Receive(3, false, 5, 2)}, {1, 1, 1, 2, 2}, 2},
    {"LengtheningTheOpenLineAddsNoStamp", {Receive(0, true, 1, 1), Receive(1, false, 1, 2)}, {1}, 1},
    {"TheOpenLineKeepsItsFirstBytesTime", {Receive(0, true, 1, 1), Receive(1, false, 3, 2)}, {1, 2, 2}, 2},
    {"AnEmptyOpenLineTakesTheTimeOfItsFirstByte",
     {Receive(0, true, 2, 1), Receive(2, true, 3, 2)},
     {1, 2, 2},
     2},
    {"EnterInsideALineMakesAnUntimedLine",
     {Receive(0, true, 3, 1), Receive(3, false, 5, 2), Edit(1, 1, 2)},
     {1, 1, -1, 1, 2, 2},
     4},
    {"JoiningTwoLinesMovesTheRestUp",
     {Receive(0, true, 3, 1), Receive(3, false, 5, 2), Edit(2, 3, 2)},
     {1, 1, 1, 2},
     2},
    {"DeletingAcrossDeliveriesKeepsTheTimeAfterIt",
     {Receive(0, true, 3, 1), Receive(3, false, 6, 2), Receive(6, false, 8, 3), Edit(1, 6, 1)},
     {1, 1, 3},
     2},
    {"PastedLinesAtTheEndHaveNoTime", {Receive(0, true, 2, 1), Edit(1, 1, 4)}, {1, 1, -1, -1, -1}, 3},
    {"ReceivingAfterTypedLinesStampsAgain",
     {Receive(0, true, 2, 1), Edit(1, 1, 3), Receive(4, false, 6, 2)},
     {1, 1, -1, -1, 2, 2},
     3},
    {"TypedLinesBeforeAnyDeliveryHaveNoTime", {Edit(0, 0, 2), Receive(3, false, 4, 1)}, {-1, -1, -1, 1}, 2},
    {"ClearForgetsEverything", {Receive(0, true, 3, 1), {Step::Clear}, Receive(0, true, 1, 2)}, {2}, 1},
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of Case;
// without it a failing row is printed as raw bytes.
void PrintTo(const Case& c, std::ostream* os) {
    *os << c.name;
}

class ArrivalCases : public testing::TestWithParam<Case> {};

TEST_P(ArrivalCases, LinesGetTheseTimes) {
    ArrivalTimes times;
    for (const Step& s : GetParam().steps) {
        if (s.kind == Step::Receive) times.Received(s.a, s.openLineEmpty, s.b, At(s.second));
        if (s.kind == Step::Edit) times.Edited(s.a, s.b, s.c);
        if (s.kind == Step::Clear) times.Clear();
    }
    EXPECT_EQ(Times(times, GetParam().times.size()), GetParam().times);
    EXPECT_EQ(times.StampCount(), GetParam().stamps);
}

// The row names become part of the test names, so they must be unique and hold only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(ArrivalTimes, ArrivalCases, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<Case>& row) { return std::string(row.param.name); });

// Against a plain time per line, through random deliveries and edits.
TEST(ArrivalTimes, MatchesATimePerLineThroughDeliveriesAndEdits) {
    // The fixed seed repeats the same sequence on every run, so a reported round and step can be
    // reproduced.
    std::mt19937 random(7);
    for (int round = 0; round < 50; ++round) {
        ArrivalTimes times;
        std::vector<int> perLine; // -1: no time
        bool openLineEmpty = true;
        for (int step = 1; step < 60; ++step) {
            // An edit needs a line to work on, so an empty pane takes a delivery whatever was
            // drawn.
            if (random() % 3 != 0 || perLine.empty()) {
                const std::size_t before = perLine.size(), added = random() % 4;
                if (before == 0) perLine.push_back(step);
                if (openLineEmpty) perLine.back() = step;
                perLine.insert(perLine.end(), added, step);
                // The open line can end up empty only if this delivery started a new line or the
                // line was empty already.
                const bool nowEmpty = random() % 2 != 0 && (added > 0 || openLineEmpty);
                times.Received(before, openLineEmpty, perLine.size(), At(step));
                openLineEmpty = nowEmpty;
            } else {
                const std::size_t from = random() % perLine.size();
                // removedTo stays between from and the last line, so the edit never reaches past
                // the end.
                const std::size_t removedTo = from + random() % (perLine.size() - from);
                const std::size_t inserted = random() % 3;
                // On {1, 1, 2, 2, 3} with from 1, removedTo 3 and two inserted lines, this keeps
                // {1, 1}, adds {-1, -1} and resumes at index 4, giving {1, 1, -1, -1, 3}. The
                // matching call is Edited(1, 3, 3).
                std::vector<int> next(perLine.begin(), perLine.begin() + static_cast<long>(from) + 1);
                next.insert(next.end(), inserted, -1);
                next.insert(next.end(), perLine.begin() + static_cast<long>(removedTo) + 1, perLine.end());
                perLine = next;
                times.Edited(from, removedTo, from + inserted);
                openLineEmpty = random() % 2 != 0;
            }
            ASSERT_EQ(Times(times, perLine.size()), perLine) << "round " << round << " step " << step;
        }
    }
}

} // namespace
} // namespace tamsel
