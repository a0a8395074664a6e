// SPDX-License-Identifier: GPL-3.0-or-later
#include "pane/ShownOffsets.h"
#include "support/FillStore.h"
#include "text/Utf8.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

using namespace tamsel;
using Pos = LineStore::Pos;

namespace {

constexpr CellRule kUtf8Colours{true, true};
constexpr CellRule kLatin1Colours{false, true};
constexpr CellRule kUtf8{true, false};

// UTF-16 units of UTF-8 text: one per sequence, two for a four-byte one.
std::uint64_t Utf16Units(const std::string& utf8) {
    std::uint64_t units = 0;
    for (const char ch : utf8) {
        const auto b = static_cast<unsigned char>(ch);
        if ((b & 0xC0) != 0x80) ++units;
        if (b >= 0xF0) ++units;
    }
    return units;
}

// The offset of pos as a walk over the shown text from the start gives it.
std::uint64_t WalkedOffset(const LineStore& store, Pos pos, CellRule rule) {
    std::string shown;
    store.ForEachPiece({}, pos, [&](std::string_view piece, bool lineBreak) {
        AppendShown(shown, piece, rule);
        if (lineBreak) shown += '\n';
    });
    return Utf16Units(shown);
}

// Log-like lines: colours, °, µ, CJK, a four-byte character, an invalid byte, a cut sequence.
std::vector<std::string> MixedLines(std::size_t count) {
    std::mt19937 random(11);
    const char* parts[] = {"\x1B[0;32mI (12) main: ",
                           "23.5 \xC2\xB0"
                           "C ",
                           "12 \xC2\xB5s ",
                           "\xE6\xB8\xA9\xE5\xBA\xA6 ",
                           "\xF0\x9F\x98\x80 ",
                           "bad \xFF byte ",
                           "cut \xE6\xB8",
                           "\x1B[0m",
                           "plain ascii ",
                           ""};
    std::vector<std::string> lines;
    for (std::size_t i = 0; i < count; ++i) {
        std::string line;
        for (int k = static_cast<int>(random() % 4); k >= 0; --k)
            line += parts[random() % 10];
        lines.push_back(line);
    }
    return lines;
}

// Every caret stop's offset, as a walk gives it, and back to the first position of that offset.
void ExpectRoundTrips(const LineStore& store, ShownOffsets& offsets, CellRule rule) {
    std::uint64_t previous = UINT64_MAX;
    for (std::size_t line = 0; line < store.LineCount(); ++line) {
        const std::string_view text = store.Line(line);
        for (std::size_t col = 0;; col = NextStop(text, col, rule)) {
            const std::uint64_t offset = offsets.OffsetOf(store, rule, {line, col});
            ASSERT_EQ(offset, WalkedOffset(store, {line, col}, rule)) << line << ":" << col;
            if (offset != previous) {
                ASSERT_EQ(offsets.PosOf(store, rule, offset), (Pos{line, col})) << offset;
            }
            previous = offset;
            if (col == text.size()) break;
        }
        previous = UINT64_MAX; // the LF comes between
    }
    ASSERT_EQ(offsets.CharacterCount(store, rule), WalkedOffset(store, store.End(), rule));
}

} // namespace

TEST(ShownOffsets, EveryStopRoundTripsInEachView) {
    LineStore store;
    test::Fill(store, MixedLines(300)); // several marks
    for (const CellRule rule : {kUtf8Colours, kLatin1Colours, kUtf8, CellRule{}}) {
        ShownOffsets offsets;
        ExpectRoundTrips(store, offsets, rule);
    }
}

TEST(ShownOffsets, PlainViewCountsBytesAsTextOffsetsDoes) {
    LineStore store;
    test::Fill(store, MixedLines(100));
    ShownOffsets offsets;
    EXPECT_EQ(offsets.CharacterCount(store, {}), text_offsets::CharacterCount(store));
    EXPECT_EQ(offsets.OffsetOf(store, {}, {70, 1}), text_offsets::OffsetOf(store, {70, 1}));
    EXPECT_EQ(offsets.PosOf(store, {}, 999), text_offsets::PosOf(store, 999));
}

TEST(ShownOffsets, InsideAPairOrPastTheEnd) {
    LineStore store;
    test::Fill(store, {"a\xF0\x9F\x98\x80"
                       "b",
                       "\x1B[31mred\x1B[0m"});
    ShownOffsets offsets;
    EXPECT_EQ(offsets.PosOf(store, kUtf8Colours, 2), (Pos{0, 1})); // the pair's low half
    EXPECT_EQ(offsets.PosOf(store, kUtf8Colours, 3), (Pos{0, 5}));
    EXPECT_EQ(offsets.PosOf(store, kUtf8Colours, 4), (Pos{0, 6}));     // the LF: the line's end
    EXPECT_EQ(offsets.PosOf(store, kUtf8Colours, 5), (Pos{1, 0}));     // before the hidden escape
    EXPECT_EQ(offsets.PosOf(store, kUtf8Colours, 8), (Pos{1, 8}));     // before the trailing reset
    EXPECT_EQ(offsets.PosOf(store, kUtf8Colours, 1000), (Pos{1, 12})); // past the end: the end
    EXPECT_EQ(offsets.CharacterCount(store, kUtf8Colours), 8u);
}

TEST(ShownOffsets, FollowsReceivedLinesEditsAndAnotherView) {
    LineStore store;
    const std::vector<std::string> lines = MixedLines(400);
    test::Fill(store, {lines.begin(), lines.begin() + 200});
    ShownOffsets offsets;
    ExpectRoundTrips(store, offsets, kUtf8Colours); // marks made up to line 192
    // Received text changes the last line and adds lines after it.
    store.ExtendLastLine("\xC2\xB0"
                         "C");
    test::Fill(store, {lines.begin() + 200, lines.end()});
    ExpectRoundTrips(store, offsets, kUtf8Colours);
    // An edit far up, as the pane reports it.
    store.Insert({5, 0}, "\xE2\x9C\x93 new\nline ");
    offsets.Invalidate(5);
    ExpectRoundTrips(store, offsets, kUtf8Colours);
    ExpectRoundTrips(store, offsets, kLatin1Colours);
    store.Clear();
    offsets.Invalidate(0);
    EXPECT_EQ(offsets.CharacterCount(store, kUtf8Colours), 0u);
    EXPECT_EQ(offsets.PosOf(store, kUtf8Colours, 3), (Pos{}));
}

TEST(ShownOffsets, WordsByCharacterAcrossEscapes) {
    const CellRule r = kUtf8Colours;
    const std::string line = "t=23\xC2\xB0"
                             "C \x1B[1m\xE6\xB8\xA9\xE5\xBA\xA6\x1B[0mok \xC2\xB5s";
    using Span = text_offsets::Span;
    EXPECT_EQ(ShownWordAt(line, 0, r), (Span{0, 1}));    // "t"
    EXPECT_EQ(ShownWordAt(line, 1, r), (Span{1, 2}));    // "="
    EXPECT_EQ(ShownWordAt(line, 2, r), (Span{2, 4}));    // "23"
    EXPECT_EQ(ShownWordAt(line, 4, r), (Span{4, 6}));    // "°"
    EXPECT_EQ(ShownWordAt(line, 6, r), (Span{6, 7}));    // "C"
    EXPECT_EQ(ShownWordAt(line, 12, r), (Span{12, 24})); // the CJK word runs on across the reset into "ok"
    EXPECT_EQ(ShownWordAt(line, line.size() - 3, r), (Span{line.size() - 3, line.size()})); // "µs"
}
