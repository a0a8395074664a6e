/*
 * Checks the edits and reads of LineStore by position, where a Pos is a line index and a byte
 * offset in that line. Fill loads a store and Lines copies it back out, so expectations are plain
 * lists of strings. The tests cover inserting, erasing and joining lines, edits on a store that
 * holds no bytes, and growth to many lines.
 */
#include "LineStore.h"

#include <gtest/gtest.h>
#include <vector>

namespace tamsel {
namespace {

using Pos = LineStore::Pos;

std::vector<std::string> Lines(const LineStore& store) {
    std::vector<std::string> lines;
    for (std::size_t i = 0; i < store.LineCount(); ++i)
        lines.emplace_back(store.Line(i));
    return lines;
}

void Fill(LineStore& store, const std::vector<std::string>& lines) {
    for (const std::string& line : lines)
        store.AppendLine(line);
}

// Text after the insertion point ends up behind the last inserted piece, and the returned Pos is
// just before it. Inserting "1\n2\n3" at {0, 4} of "abcd" gives "abcd1", "2", "3" and returns {2,
// 1}. The first row shows that {0, 0} is a valid position in a store with no lines.
TEST(LineStore, InsertBreaksLinesAtNewlinesAndReturnsTheEnd) {
    struct Row {
        std::vector<std::string> before;
        Pos at;
        std::string text;
        std::vector<std::string> after;
        Pos end;
    } rows[] = {
        {{}, {0, 0}, "hi", {"hi"}, {0, 2}},
        {{"abcd", "xy"}, {0, 2}, "12", {"ab12cd", "xy"}, {0, 4}},
        {{"abcd", "xy"}, {0, 2}, "\n", {"ab", "cd", "xy"}, {1, 0}},
        {{"abcd", "xy"}, {0, 4}, "1\n2\n3", {"abcd1", "2", "3", "xy"}, {2, 1}},
        {{"abcd", "xy"}, {1, 2}, "\n", {"abcd", "xy", ""}, {2, 0}},
        {{"a", "", "b"}, {1, 0}, "mid", {"a", "mid", "b"}, {1, 3}},
    };
    for (const Row& row : rows) {
        LineStore store;
        Fill(store, row.before);
        EXPECT_EQ(store.Insert(row.at, row.text), row.end) << row.text;
        EXPECT_EQ(Lines(store), row.after) << row.text;
    }
}

TEST(LineStore, EraseJoinsLinesAndTextReadsAcrossThem) {
    LineStore store;
    Fill(store, {"first", "second", "third", "last"});
    // The end position is exclusive: the range takes "st" from "first", all of "second" and "th"
    // from "third". Erasing it joins "fir" and "ird".
    EXPECT_EQ(store.Text({0, 3}, {2, 2}), "st\nsecond\nth");
    store.Erase({0, 3}, {2, 2});
    EXPECT_EQ(Lines(store), (std::vector<std::string>{"firird", "last"}));
    store.Erase({0, 6}, {1, 0}); // the line break alone
    EXPECT_EQ(Lines(store), std::vector<std::string>{"firirdlast"});
    store.ExtendLastLine("!");
    store.AppendLine("new");
    EXPECT_EQ(Lines(store), (std::vector<std::string>{"firirdlast!", "new"}));
    // Line breaks are not counted: "firirdlast!" is 11 bytes and "new" is 3.
    EXPECT_EQ(store.ByteCount(), 14u);
}

// A fresh (or cleared) store has no bytes mapped yet; edits that move nothing must not touch
// the missing arena. Enter then Backspace, as typed into an empty pane.
TEST(LineStore, EditsThatMoveNoBytesWorkOnAnEmptyArena) {
    for (bool cleared : {false, true}) {
        LineStore store;
        if (cleared) {
            store.AppendLine("old");
            store.Clear();
        }
        EXPECT_EQ(store.Insert({0, 0}, "\n"), (Pos{1, 0}));
        // Inserting the break made two empty lines; erasing it leaves one empty line, not a store
        // with none.
        store.Erase({0, 0}, {1, 0});
        EXPECT_EQ(Lines(store), std::vector<std::string>{""});
        store.Erase({0, 0}, {0, 0});
        EXPECT_EQ(store.Insert({0, 0}, ""), (Pos{0, 0}));
        EXPECT_EQ(store.ByteCount(), 0u);
    }
}

TEST(LineStore, ManyLinesKeepTheirBytesThroughGrowth) {
    LineStore store;
    for (int i = 0; i < 200000; ++i)
        store.AppendLine("line " + std::to_string(i));
    // Stops the test if lines are missing, since the reads below would then run past the end.
    ASSERT_EQ(store.LineCount(), 200000u);
    for (int i : {0, 1, 4095, 65536, 199999})
        EXPECT_EQ(store.Line(static_cast<std::size_t>(i)), "line " + std::to_string(i));
    store.Clear();
    EXPECT_EQ(store.LineCount(), 0u);
    EXPECT_EQ(store.ByteCount(), 0u);
}

} // namespace
} // namespace tamsel
