// SPDX-License-Identifier: GPL-3.0-or-later
#include "pane/RowLayout.h"
#include "support/FillStore.h"

#include <cctype>
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

using namespace tamsel;
using Caret = RowLayout::Caret;
using Row = RowLayout::Row;

namespace {

// The texts, rows and cells in the tables below are worked out for this width; another value would
// make them wrong.
constexpr std::size_t kColumns = 4;

// Keeps the filled store in a named local, declared before the layout in each test, so that it is
// destroyed after it.
struct Text {
    LineStore store;
    explicit Text(const std::vector<std::string>& lines) { test::Fill(store, lines); }
};

// --- where a caret is drawn ---

struct PlaceCase {
    const char* name;
    std::string line;
    // The second member is the row end flag, false when left out. It matters only where one row
    // ends and the next begins.
    Caret caret;
    Row row;
    std::size_t cell;
};

class Place : public testing::TestWithParam<PlaceCase> {};

TEST_P(Place, RowAndCell) {
    const PlaceCase& c = GetParam();
    Text text({c.line});
    const RowLayout layout(text.store, kColumns);
    EXPECT_EQ(layout.RowOf(c.caret), c.row);
    EXPECT_EQ(layout.CellOf(c.caret), c.cell);
}

// In "abcde" offset 4 is both the end of row 0, cell 4, and the start of row 1, cell 0; the flag
// picks the first. In "abcd" there is no row 1, so offset 4 is cell 4 of row 0 with or without it.
// Inside a row, as at offset 2, the flag changes nothing.
INSTANTIATE_TEST_SUITE_P(
    RowLayout, Place,
    testing::Values(PlaceCase{"empty_line", "", {{0, 0}}, {0, 0}, 0},
                    PlaceCase{"exact_width_end", "abcd", {{0, 4}}, {0, 0}, 4},
                    PlaceCase{"exact_width_end_asked_as_row_end", "abcd", {{0, 4}, true}, {0, 0}, 4},
                    PlaceCase{"one_past_width_start_of_next_row", "abcde", {{0, 4}}, {0, 1}, 0},
                    PlaceCase{"one_past_width_end_of_row", "abcde", {{0, 4}, true}, {0, 0}, 4},
                    PlaceCase{"one_past_width_line_end", "abcde", {{0, 5}}, {0, 1}, 1},
                    PlaceCase{"row_end_ignored_inside_a_row", "abcde", {{0, 2}, true}, {0, 0}, 2},
                    PlaceCase{"control_byte_last_on_row", "abc\001d", {{0, 3}}, {0, 0}, 3},
                    PlaceCase{"control_byte_first_on_row", "abcd\033e", {{0, 5}}, {0, 1}, 1},
                    PlaceCase{"two_full_rows_end", "abcdefgh", {{0, 8}}, {0, 1}, 4}),
    [](const auto& p) { return std::string(p.param.name); });

TEST(RowLayout, RowsPerLine) {
    // The length 5 is given because the bytes start with a zero, at which a plain literal would
    // end.
    Text text({"", "abcd", "abcde", std::string("\x00\x01\x02\x03\x7f", 5), "abcdefghi"});
    const RowLayout layout(text.store, kColumns);
    // A line takes its length divided by 4, rounded up, but at least one row: lengths 0, 4, 5, 5
    // and 9 give 1, 1, 2, 2 and 3.
    const std::size_t rows[] = {1, 1, 2, 2, 3};
    for (std::size_t i = 0; i < 5; ++i)
        EXPECT_EQ(layout.Rows(i), rows[i]) << "line " << i;
    EXPECT_EQ(layout.RowLength({3, 0}), 4u); // a control byte takes one cell like any byte
    EXPECT_EQ(layout.RowLength({3, 1}), 1u);
    EXPECT_EQ(layout.RowLength({0, 0}), 0u);
    // The last line has 9 bytes, so its rows are 0 to 2.
    EXPECT_EQ(layout.LastRow(), (Row{4, 2}));
}

// --- keys ---

enum Key { Home, End, Up, Down };

struct KeysCase {
    const char* name;
    std::vector<std::string> lines;
    Caret start;
    std::vector<Key> keys;
    Caret result;
    // Where the caret is drawn at the end. It tells apart two carets with the same position, one
    // at a row's end and one at the next row's start.
    Row row;
};

class Keys : public testing::TestWithParam<KeysCase> {};

TEST_P(Keys, MoveTheCaret) {
    const KeysCase& c = GetParam();
    Text text(c.lines);
    const RowLayout layout(text.store, kColumns);
    Caret caret = c.start;
    std::optional<std::size_t> goal; // the cell Up and Down keep to, as the pane does
    for (Key key : c.keys) {
        if (key == Up || key == Down) {
            // Taken only on the first Up or Down of a run, so a short row on the way does not lose
            // the cell. From {0, 3} in kTen the goal is 3; the second Down reaches "ij", which has
            // only two cells, and the caret stops at {0, 10}.
            if (!goal) goal = layout.CellOf(caret);
            caret = layout.Vertical(caret, key == Up ? -1 : 1, *goal);
            continue;
        }
        // Home and End end the run, so a later Down measures anew: End from {0, 1} gives cell 4 of
        // row 0, and Down then goes to cell 4 of row 1, offset 8.
        goal.reset();
        caret = key == Home ? layout.Home(caret) : layout.End(caret);
    }
    EXPECT_EQ(caret.pos, c.result.pos);
    // The row end flag is checked only through the row: offset 4 is on row {0, 0} with it and on
    // {0, 1} without.
    EXPECT_EQ(layout.RowOf(caret), c.row);
}

const std::string kTen = "abcdefghij"; // rows "abcd" "efgh" "ij"

// Up on the first row goes to the start of the text and Down on the last row to its end, whatever
// the goal cell is.
INSTANTIATE_TEST_SUITE_P(
    RowLayout, Keys,
    testing::Values(
        KeysCase{"end_stays_on_its_row", {kTen}, {{0, 1}}, {End}, {{0, 4}}, {0, 0}},
        KeysCase{"end_twice_stays", {kTen}, {{0, 1}}, {End, End}, {{0, 4}}, {0, 0}},
        KeysCase{"end_then_home", {kTen}, {{0, 1}}, {End, Home}, {{0, 0}}, {0, 0}},
        KeysCase{"home_on_second_row", {kTen}, {{0, 6}}, {Home}, {{0, 4}}, {0, 1}},
        KeysCase{"end_on_second_row", {kTen}, {{0, 5}}, {End}, {{0, 8}}, {0, 1}},
        KeysCase{"end_on_last_row", {kTen}, {{0, 8}}, {End}, {{0, 10}}, {0, 2}},
        KeysCase{"end_of_exact_row", {"abcd", "x"}, {{0, 0}}, {End}, {{0, 4}}, {0, 0}},
        KeysCase{"down_within_a_line", {kTen}, {{0, 2}}, {Down}, {{0, 6}}, {0, 1}},
        KeysCase{"down_to_a_shorter_row", {kTen}, {{0, 3}}, {Down, Down}, {{0, 10}}, {0, 2}},
        KeysCase{"down_from_a_row_end", {kTen}, {{0, 1}}, {End, Down}, {{0, 8}}, {0, 1}},
        KeysCase{"up_from_a_row_end", {kTen}, {{0, 5}}, {End, Up}, {{0, 4}}, {0, 0}},
        KeysCase{"down_on_the_last_row_goes_to_the_end", {kTen, "xy"}, {{1, 0}}, {Down}, {{1, 2}}, {1, 0}},
        KeysCase{"up_on_the_first_row_goes_to_the_start", {kTen}, {{0, 3}}, {Up}, {{0, 0}}, {0, 0}},
        KeysCase{"down_across_lines", {kTen, "", "xy"}, {{0, 9}}, {Down, Down}, {{2, 1}}, {2, 0}},
        KeysCase{"up_across_lines", {kTen, "", "xy"}, {{2, 1}}, {Up, Up}, {{0, 9}}, {0, 2}},
        KeysCase{"up_into_a_wrapped_line", {kTen, "abc"}, {{1, 2}}, {Up}, {{0, 10}}, {0, 2}},
        KeysCase{"down_onto_an_exact_row", {"ab", "abcd"}, {{0, 2}}, {Down, End}, {{1, 4}}, {1, 0}}),
    [](const auto& p) { return std::string(p.param.name); });

// --- walking rows, as the view does ---

TEST(RowLayout, WalksAndCountsRowsAcrossLines) {
    Text text({kTen, "", "abcde"}); // rows: 3 + 1 + 2
    const RowLayout layout(text.store, kColumns);
    // Three steps pass {0, 1} and {0, 2} and enter the next line at {1, 0}.
    EXPECT_EQ(layout.Forward({0, 0}, 3), (Row{1, 0}));
    EXPECT_EQ(layout.Forward({0, 1}, 4), (Row{2, 1}));
    // A count larger than the rows left stops at the last row, and Back likewise stops at {0, 0}.
    EXPECT_EQ(layout.Forward({0, 0}, 100), (Row{2, 1}));
    EXPECT_EQ(layout.Back({2, 1}, 2), (Row{1, 0}));
    EXPECT_EQ(layout.Back({2, 0}, 2), (Row{0, 2}));
    EXPECT_EQ(layout.Back({2, 0}, 100), (Row{0, 0}));
    EXPECT_EQ(layout.Distance({0, 1}, {2, 1}, 100), 4);
    // The sign gives the direction: negative when the second row lies above the first.
    EXPECT_EQ(layout.Distance({2, 1}, {0, 1}, 100), -4);
    // The rows are 5 apart, but the third argument caps the answer at 2.
    EXPECT_EQ(layout.Distance({0, 0}, {2, 1}, 2), 2);
    EXPECT_EQ(layout.Distance({1, 0}, {1, 0}, 5), 0);
}

TEST(RowLayout, HitTestPutsACaretPastAFullRowAtItsEnd) {
    Text text({kTen});
    const RowLayout layout(text.store, kColumns);
    // Cell 9 is beyond the 4 cells of the row, so the caret is held to its end.
    const Caret end = layout.At({0, 0}, 9);
    EXPECT_EQ(end.pos, (LineStore::Pos{0, 4}));
    // Offset 4 alone would be drawn on row 1, so this shows that At set the row end flag.
    EXPECT_EQ(layout.RowOf(end), (Row{0, 0}));
    EXPECT_EQ(layout.At({0, 2}, 9).pos, (LineStore::Pos{0, 10}));
    // The same offset 4, reached from the start of row 1, comes without the flag.
    EXPECT_EQ(layout.At({0, 1}, 0), (Caret{{0, 4}, false}));
}

TEST(RowLayout, EmptyStore) {
    const LineStore empty;
    const RowLayout layout(empty, kColumns);
    EXPECT_EQ(layout.LastRow(), (Row{}));
    EXPECT_EQ(layout.Vertical({}, 1, 0), (Caret{}));
    EXPECT_EQ(layout.Vertical({}, -1, 0), (Caret{}));
    EXPECT_EQ(layout.At({}, 3), (Caret{}));
}

} // namespace

// --- rows counted in cells (UTF-8, escapes hidden) ---

struct CellRowCase {
    const char* name;
    std::string line;
    std::vector<std::size_t> starts; // each row's first byte
    std::vector<std::size_t> cells;  // the cell of each byte offset 0..size on its row
};

class CellRows : public testing::TestWithParam<CellRowCase> {};

TEST_P(CellRows, WrapBeforeTheCharacterThatDoesNotFit) {
    const CellRowCase& c = GetParam();
    Text text({c.line});
    // The third argument turns on counting by character. Without it a byte takes one cell, as in
    // the tests above.
    const RowLayout layout(text.store, kColumns, CellRule{true, true});
    // Stops here on a mismatch, because the loop below asks for these rows by number.
    ASSERT_EQ(layout.Rows(0), c.starts.size());
    for (std::size_t r = 0; r < c.starts.size(); ++r) {
        EXPECT_EQ(layout.RowStart({0, r}), c.starts[r]) << r;
        // A row runs up to the next row's start, and the last one to the end of the line, so rows
        // leave no gap. Starts 0 and 5 in a line of 6 bytes give lengths 5 and 1.
        const std::size_t end = r + 1 < c.starts.size() ? c.starts[r + 1] : c.line.size();
        EXPECT_EQ(layout.RowLength({0, r}), end - c.starts[r]) << r;
    }
    // Every caret stop maps to its cell, and back from the cell to the stop.
    for (std::size_t at = 0; at <= c.line.size(); at = NextStop(c.line, at, layout.Rule())) {
        // Without the row end flag a stop on a boundary belongs to the next row, so offset 5 of
        // the first case is expected at cell 0 of row 1.
        const Caret caret{{0, at}, false};
        const Row row = layout.RowOf(caret);
        EXPECT_EQ(layout.CellOf(caret), c.cells[at]) << "at " << at;
        EXPECT_EQ(layout.At(row, c.cells[at]).pos, caret.pos) << "at " << at;
        // The end of the line is a stop to be checked too; leaving here avoids asking NextStop for
        // one beyond it.
        if (at == c.line.size()) break;
    }
}

// Some literals are split in two because a hex escape takes in the hex digits that follow:
// "\xB0cd" would be read as one escape. In the wide case "abc" fills 3 cells and the next
// character needs 2, which makes 5, so it moves down and row 0 keeps 3 bytes.
INSTANTIATE_TEST_SUITE_P(
    Table, CellRows,
    testing::Values(
        // "ab°cd": 6 bytes, 5 cells; the row break falls after the fourth character.
        CellRowCase{"two-byte character",
                    "ab\xC2\xB0"
                    "cd",
                    {0, 5},
                    {0, 1, 2, 2, 3, 0, 1}},
        // A wide character that would straddle the edge goes to the next row.
        CellRowCase{"wide at the edge", "abc\xE4\xB8\xAD", {0, 3}, {0, 1, 2, 0, 0, 0, 2}},
        // An escape takes no cell and goes with the character after it, to the next row.
        CellRowCase{"escapes", "\x1B[31mabcd\x1B[0me", {0, 9}, {0, 0, 0, 0, 0, 0, 1, 2, 3, 0, 0, 0, 0, 0, 1}},
        CellRowCase{"accent with its letter",
                    "abce\xCC\x81"
                    "f",
                    {0, 6},
                    {0, 1, 2, 3, 4, 4, 0, 1}}),
    [](const testing::TestParamInfo<CellRowCase>& row) {
        std::string name = row.param.name;
        // GoogleTest takes only letters, digits and underscores in these names, so "two-byte
        // character" becomes "two_byte_character". The cast is there because isalnum is undefined
        // for negative values.
        for (char& ch : name)
            if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
        return name;
    });

// A caret between two rows: at the end of the first with rowEnd, at the start of the next
// without, as in the plain rule.
TEST(CellRows, ARowBoundaryIsBothEnds) {
    Text text({"ab\xC2\xB0"
               "cd"});
    const RowLayout layout(text.store, kColumns, CellRule{true, false});
    EXPECT_EQ(layout.RowOf({{0, 5}, true}), (Row{0, 0}));
    // Five bytes but four cells, since the two-byte character takes one.
    EXPECT_EQ(layout.CellOf({{0, 5}, true}), 4u);
    EXPECT_EQ(layout.RowOf({{0, 5}, false}), (Row{0, 1}));
    // A hit beyond the edge and the End key agree: both give offset 5 with the row end flag, which
    // keeps the caret on row 0.
    EXPECT_EQ(layout.At({0, 0}, 9), (Caret{{0, 5}, true}));
    EXPECT_EQ(layout.End({{0, 0}, false}), (Caret{{0, 5}, true}));
}
