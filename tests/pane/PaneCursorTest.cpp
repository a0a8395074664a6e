// SPDX-License-Identifier: GPL-3.0-or-later
#include "pane/PaneCursor.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>

using namespace tamsel;
using Pos = PaneCursor::Pos;
using MovedBy = PaneCursor::MovedBy;

namespace {

// What a cursor must show after a change. The defaults describe a plain move by the user: no row
// end, no goal cell, no hold. The caret comes first here, while Selection takes the anchor first,
// so Selection({0, 1}, {0, 4}) is expected as {{0, 4}, {0, 1}}.
struct Expected {
    Expected(Pos c, Pos a, bool r = false, std::optional<std::size_t> g = {}, MovedBy b = MovedBy::User,
             bool h = false)
        : caret(c), anchor(a), rowEnd(r), goalCell(g), by(b), holds(h) {}
    Pos caret;
    Pos anchor;
    bool rowEnd;
    // Unset means that no cell is being kept to; 0 would be a real cell, so it cannot stand for
    // that.
    std::optional<std::size_t> goalCell;
    MovedBy by;
    // Whether received text must leave the caret where it is even while the pane follows.
    bool holds;
};

// Checks the stored state and also the answers that follow from it, so a case need not spell those
// out: a selection exists exactly when caret and anchor differ, and its start and end are the
// smaller and larger of the two, whichever way it was made.
void ExpectCursor(const PaneCursor& c, const Expected& e) {
    EXPECT_EQ(c.Caret(), e.caret);
    EXPECT_EQ(c.Anchor(), e.anchor);
    EXPECT_EQ(c.CaretPlace(), (RowLayout::Caret{e.caret, e.rowEnd}));
    EXPECT_EQ(c.GoalCell(), e.goalCell);
    EXPECT_EQ(c.By(), e.by);
    EXPECT_EQ(c.MovedByReceive(), e.by == MovedBy::Receive);
    EXPECT_EQ(c.HasSelection(), e.caret != e.anchor);
    EXPECT_EQ(c.SelectionStart(), std::min(e.caret, e.anchor));
    EXPECT_EQ(c.SelectionEnd(), std::max(e.caret, e.anchor));
    EXPECT_EQ(c.HoldsFollow(), e.holds);
}

// --- each change, from a cursor that shows what it replaces ---

struct ChangeCase {
    const char* name;
    PaneCursor start;
    // Takes the start by const reference and returns a new cursor, so the shared constants below
    // can serve several cases.
    std::function<PaneCursor(const PaneCursor&)> change;
    Expected result;
};

class Change : public testing::TestWithParam<ChangeCase> {};

TEST_P(Change, MakesTheWholeCursor) {
    const ChangeCase& c = GetParam();
    ExpectCursor(c.change(c.start), c.result);
}

// Anchor {0, 1} and caret {0, 4}. Being a selection, it holds against received text without a call
// to Holding.
const PaneCursor kSelected = PaneCursor::Selection({0, 1}, {0, 4});
// At a row end, with a goal cell, as after End then Down.
const PaneCursor kRowEndWithGoal = PaneCursor().MovedTo({{1, 8}, true}, false, 5);
// A click at (1, 3).
const PaneCursor kClicked = PaneCursor().MovedTo({{1, 3}, false}, false).Holding();

// Cases that differ in one input stand for one rule, so read them in pairs. Received text moves
// the caret only if the pane follows and the cursor does not hold; a hold comes from a selection
// or from Holding, and outlasts later moves until BackAt finds the caret at the end with nothing
// selected.
INSTANTIATE_TEST_SUITE_P(
    PaneCursor, Change,
    testing::Values(ChangeCase{"a_new_text_starts_at_its_beginning",
                               PaneCursor(),
                               [](const PaneCursor& c) { return c; },
                               {{0, 0}, {0, 0}, false, std::nullopt, MovedBy::Nobody}},
                    ChangeCase{"a_move_takes_the_anchor_along",
                               kSelected,
                               [](const PaneCursor& c) {
                                   // Without extending, the anchor jumps to {1, 2} as well. The
                                   // selection is gone, but its hold remains.
                                   return c.MovedTo({{1, 2}, false}, false);
                               },
                               {{1, 2}, {1, 2}, false, std::nullopt, MovedBy::User, true}},
                    ChangeCase{"an_extending_move_keeps_the_anchor",
                               kSelected,
                               [](const PaneCursor& c) {
                                   // Extending leaves the anchor at {0, 1}, and the row end given
                                   // with the place is kept.
                                   return c.MovedTo({{1, 4}, true}, true);
                               },
                               {{1, 4}, {0, 1}, true, std::nullopt, MovedBy::User, true}},
                    ChangeCase{"up_and_down_keep_their_goal_cell",
                               kSelected,
                               [](const PaneCursor& c) {
                                   // The goal cell 7 is kept as passed, although the caret itself
                                   // lands in column 0.
                                   return c.MovedTo({{2, 0}, false}, true, 7);
                               },
                               {{2, 0}, {0, 1}, false, 7, MovedBy::User, true}},
                    ChangeCase{"another_move_forgets_the_goal_cell_and_the_row_end",
                               kRowEndWithGoal,
                               [](const PaneCursor& c) {
                                   // Leaving out the goal drops the old 5, and the new place
                                   // carries its own row end of false. The start did not hold, and
                                   // a plain move does not begin to.
                                   return c.MovedTo({{1, 3}, false}, false);
                               },
                               {{1, 3}, {1, 3}}},
                    ChangeCase{"a_selection_sets_both_ends_and_forgets_the_rest",
                               kRowEndWithGoal,
                               [](const PaneCursor&) {
                                   // Selection is called on the class, so nothing of the start
                                   // cursor can leak into the result.
                                   return PaneCursor::Selection({0, 1}, {2, 3});
                               },
                               {{2, 3}, {0, 1}, false, std::nullopt, MovedBy::User, true}},
                    ChangeCase{"a_selection_may_run_backward",
                               PaneCursor(),
                               [](const PaneCursor&) {
                                   // The caret lies before the anchor. Both are kept as given, and
                                   // only SelectionStart and SelectionEnd put them in order.
                                   return PaneCursor::Selection({2, 3}, {0, 1});
                               },
                               {{0, 1}, {2, 3}, false, std::nullopt, MovedBy::User, true}},
                    ChangeCase{"while_following_received_text_takes_the_caret_to_the_end",
                               PaneCursor().MovedTo({{1, 2}, false}, false),
                               [](const PaneCursor& c) {
                                   // A bare caret without a hold goes along to {5, 2}, anchor
                                   // included, and counts as moved by Receive, even though the
                                   // user had placed it at {1, 2}.
                                   return c.AfterReceive({5, 2}, true);
                               },
                               {{5, 2}, {5, 2}, false, std::nullopt, MovedBy::Receive}},
                    ChangeCase{"received_text_forgets_the_row_end_and_the_goal_cell",
                               kRowEndWithGoal,
                               [](const PaneCursor& c) {
                                   return c.AfterReceive({3, 0}, true);
                               },
                               {{3, 0}, {3, 0}, false, std::nullopt, MovedBy::Receive}},
                    ChangeCase{"while_following_a_selection_stays_and_holds",
                               kSelected,
                               [](const PaneCursor& c) {
                                   // The end position {5, 2} is ignored because a selection holds,
                                   // and the user still counts as the last to move the cursor.
                                   return c.AfterReceive({5, 2}, true);
                               },
                               {{0, 4}, {0, 1}, false, std::nullopt, MovedBy::User, true}},
                    ChangeCase{"while_following_a_clicked_caret_stays",
                               kClicked,
                               [](const PaneCursor& c) {
                                   // Differs from the bare caret that is taken along only by the
                                   // call to Holding in kClicked.
                                   return c.AfterReceive({5, 2}, true);
                               },
                               {{1, 3}, {1, 3}, false, std::nullopt, MovedBy::User, true}},
                    ChangeCase{"not_following_the_caret_and_its_row_end_and_goal_stay",
                               kRowEndWithGoal,
                               [](const PaneCursor& c) {
                                   // With false as the second argument the position {3, 0} goes
                                   // unused, and even the row end and goal cell 5 survive.
                                   return c.AfterReceive({3, 0}, false);
                               },
                               {{1, 8}, {1, 8}, true, 5}},
                    ChangeCase{"not_following_a_selection_stays",
                               kSelected,
                               [](const PaneCursor& c) {
                                   return c.AfterReceive({3, 0}, false);
                               },
                               {{0, 4}, {0, 1}, false, std::nullopt, MovedBy::User, true}},
                    ChangeCase{"a_move_after_received_text_is_the_users",
                               PaneCursor().AfterReceive({3, 0}, true),
                               [](const PaneCursor& c) {
                                   // The anchor stays at {3, 0}, where received text had left it.
                                   // Extending back to {1, 0} makes a selection, so the result
                                   // holds although the start did not.
                                   return c.MovedTo({{1, 0}, false}, true);
                               },
                               {{1, 0}, {3, 0}, false, std::nullopt, MovedBy::User, true}},
                    ChangeCase{"a_cleared_selection_still_holds",
                               kSelected,
                               [](const PaneCursor& c) {
                                   // BackAt is given the end {5, 2}, but the caret is at {0, 2},
                                   // so the hold is not released.
                                   return c.MovedTo({{0, 2}, false}, false).BackAt({5, 2});
                               },
                               {{0, 2}, {0, 2}, false, std::nullopt, MovedBy::User, true}},
                    ChangeCase{"a_selection_up_to_the_end_still_holds",
                               kSelected,
                               [](const PaneCursor& c) {
                                   // The caret is at the end, but {0, 1} to {5, 2} is still
                                   // selected, and that alone keeps the hold.
                                   return c.MovedTo({{5, 2}, false}, true).BackAt({5, 2});
                               },
                               {{5, 2}, {0, 1}, false, std::nullopt, MovedBy::User, true}},
                    ChangeCase{"back_at_the_end_with_nothing_selected_follows_again",
                               kSelected,
                               [](const PaneCursor& c) {
                                   // Both conditions are met here: the caret is at {5, 2} and the
                                   // anchor came along, so the hold is released.
                                   return c.MovedTo({{5, 2}, false}, false).BackAt({5, 2});
                               },
                               {{5, 2}, {5, 2}}},
                    ChangeCase{"a_click_at_the_end_holds_nothing",
                               PaneCursor(),
                               [](const PaneCursor& c) {
                                   // BackAt has to come after Holding; the other way round the
                                   // hold would be set last and remain.
                                   return c.MovedTo({{5, 2}, false}, false).Holding().BackAt({5, 2});
                               },
                               {{5, 2}, {5, 2}}}),
    [](const auto& p) { return std::string(p.param.name); });

// --- a double click selects the word under the pointer ---

struct WordCase {
    const char* name;
    std::string line;
    // The place under the pointer; its line number is only carried through, as line is the one
    // text searched.
    Pos at;
    Pos anchor;
    Pos caret;
};

class Word : public testing::TestWithParam<WordCase> {};

// When a word is found the caret differs from the anchor, and then the row end and the hold are
// both expected. When none is found the result is a bare caret with neither.
TEST_P(Word, IsSelectedWithTheCaretAfterIt) {
    const WordCase& c = GetParam();
    // A word that ends a row keeps the caret on the word's row.
    ExpectCursor(PaneCursor::WordAt(c.line, c.at),
                 {c.caret, c.anchor, c.caret != c.anchor, std::nullopt, MovedBy::User, c.caret != c.anchor});
}

// A place just after a word still selects it: column 7 in "one two three" gives 4 to 7. Column 2
// in "a  b" touches no word, so anchor and caret stay there. Only the blank ends a word in these
// cases: in "x\x01y\tz w" the control byte and the tab belong to it, giving 0 to 5.
INSTANTIATE_TEST_SUITE_P(
    PaneCursor, Word,
    testing::Values(WordCase{"inside_a_word", "one two three", {0, 5}, {0, 4}, {0, 7}},
                    WordCase{"at_a_words_start", "one two three", {0, 4}, {0, 4}, {0, 7}},
                    WordCase{"just_after_a_word", "one two three", {0, 7}, {0, 4}, {0, 7}},
                    WordCase{"the_first_word", "one two three", {0, 0}, {0, 0}, {0, 3}},
                    WordCase{"the_last_word_at_the_line_end", "one two three", {0, 13}, {0, 8}, {0, 13}},
                    WordCase{"between_two_spaces_nothing", "a  b", {0, 2}, {0, 2}, {0, 2}},
                    WordCase{"an_empty_line", "", {0, 0}, {0, 0}, {0, 0}},
                    WordCase{"control_bytes_are_part_of_a_word", "x\x01y\tz w", {0, 1}, {0, 0}, {0, 5}},
                    WordCase{"on_a_later_line", "one two", {4, 1}, {4, 0}, {4, 3}}),
    [](const auto& p) { return std::string(p.param.name); });

TEST(PaneCursor, EqualWhenEverythingIsEqual) {
    EXPECT_EQ(PaneCursor(), PaneCursor());
    // Two cursors built separately are equal by what they contain.
    EXPECT_EQ(kSelected, PaneCursor::Selection({0, 1}, {0, 4}));
    EXPECT_NE(PaneCursor().AfterReceive({}, true), PaneCursor());      // only who moved it differs
    EXPECT_NE(kClicked, PaneCursor().MovedTo({{1, 3}, false}, false)); // only the hold differs
    // Caret, anchor and mover are the same on both sides, so the goal cell 2 alone must make them
    // unequal.
    EXPECT_NE(PaneCursor().MovedTo({{0, 0}, false}, false, 2), PaneCursor().MovedTo({{0, 0}, false}, false));
}

} // namespace
