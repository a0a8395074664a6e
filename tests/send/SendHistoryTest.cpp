// SPDX-License-Identifier: GPL-3.0-or-later
#include "send/SendHistory.h"

#include <gtest/gtest.h>
#include <vector>

namespace tamsel {
namespace {

// One key or send, and what the field shows after it (nothing = the key changes nothing).
struct Step {
    // `Down` takes no text, so the rows leave it empty for that kind.
    enum Kind { Send, Up, Down } kind;
    std::string text; // Send: the line sent; Up: what the field holds before the key
    // Compared only for Up and Down. `Sent` gives nothing to compare, so a Send row leaves this as
    // `{}`.
    std::optional<std::string> shows;
};

struct Walk {
    const char* name;
    std::vector<Step> steps;
    // Rows that leave this out get 100, more than they send. The last walk passes 2, so its third
    // line pushes out its first.
    std::size_t limit = 100;
};

// The fixture holds no state. The test body builds a new history for each walk, so one walk can't
// affect another.
class SendHistoryWalk : public testing::TestWithParam<Walk> {};

// Runs one walk's steps in order on the same history. State carries over from step to step, so a
// wrong answer early on can make later steps fail too: look at the first failing step.
TEST_P(SendHistoryWalk, UpAndDownLikeAShell) {
    SendHistory history(GetParam().limit);
    int n = 0;
    for (const Step& step : GetParam().steps) {
        // Adds the step's number, counted from 0, to a failure, since the failing source line is
        // the same for each step.
        SCOPED_TRACE("step " + std::to_string(n++));
        if (step.kind == Step::Send)
            history.Sent(step.text);
        else
            EXPECT_EQ(step.kind == Step::Up ? history.Up(step.text) : history.Down(), step.shows);
    }
}

using S = Step;
// Short name for the rows where the key must leave the field as it is.
const std::nullopt_t none = std::nullopt;

// In the third walk, "half" is typed when the first Up shows "b". A second Up shows "a", then Down
// gives "b", then "half" again, then nothing. The walk that sends a, a, c gets c, a, a back, so
// equal lines are kept as separate entries. The lambda at the end names each test; GoogleTest
// needs these names to be unique and made of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Walks, SendHistoryWalk,
                         testing::Values(Walk{"nothing_sent", {{S::Up, "typed", none}, {S::Down, "", none}}},
                                         Walk{"up_walks_back_and_stops_at_the_oldest",
                                              {{S::Send, "a", {}},
                                               {S::Send, "b", {}},
                                               {S::Up, "", "b"},
                                               {S::Up, "b", "a"},
                                               {S::Up, "a", none}}},
                                         Walk{"down_past_the_newest_gives_back_the_typed_text",
                                              {{S::Send, "a", {}},
                                               {S::Send, "b", {}},
                                               {S::Up, "half", "b"},
                                               {S::Up, "b", "a"},
                                               {S::Down, "", "b"},
                                               {S::Down, "", "half"},
                                               {S::Down, "", none}}},
                                         Walk{"down_without_a_walk_changes_nothing",
                                              {{S::Send, "a", {}}, {S::Down, "", none}}},
                                         Walk{"sending_ends_the_walk",
                                              {{S::Send, "a", {}},
                                               {S::Up, "", "a"},
                                               {S::Send, "a", {}},
                                               {S::Send, "c", {}},
                                               {S::Up, "", "c"},
                                               {S::Up, "c", "a"},
                                               {S::Up, "a", "a"},
                                               {S::Up, "a", none}}},
                                         Walk{"empty_sends_are_not_kept",
                                              {{S::Send, "a", {}}, {S::Send, "", {}}, {S::Up, "", "a"}}},
                                         Walk{"only_the_last_lines_are_kept",
                                              {{S::Send, "1", {}},
                                               {S::Send, "2", {}},
                                               {S::Send, "3", {}},
                                               {S::Up, "", "3"},
                                               {S::Up, "3", "2"},
                                               {S::Up, "2", none}},
                                              2}),
                         [](const auto& row) { return std::string(row.param.name); });

// Checks the limit a default-constructed history has. 150 lines go in, "0" to "149", and the last
// 100 stay.
TEST(SendHistory, KeepsAHundredLines) {
    SendHistory history;
    for (int i = 0; i < 150; ++i)
        history.Sent(std::to_string(i));
    EXPECT_EQ(history.Size(), 100u);
    std::optional<std::string> oldest;
    // Up returns nothing once it stands at the oldest line, which ends the loop with that line in
    // `oldest`. With 150 sent and 100 kept, it is number 150 - 100 = 50.
    while (auto line = history.Up(""))
        oldest = line;
    EXPECT_EQ(oldest, "50");
}

} // namespace
} // namespace tamsel
