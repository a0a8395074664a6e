// SPDX-License-Identifier: GPL-3.0-or-later
#include "pane/DeviceBytes.h"
#include "lines/LineAssembly.h"
#include "pane/HexRows.h"
#include "support/ByteValues.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace tamsel {
namespace {

// A pane's text and its CR records, changed the way the pane changes them.
struct Received {
    LineStore store;
    CrRecords crs;
    MarkedLines own;
    MarkedLines cut;
    // Built from the four members above, so they must stay declared before it: members are
    // constructed in declaration order.
    DeviceBytes bytes{store, crs, own, cut};

    // The records are told of the chunk first, with the line count and the open line's length from
    // before it arrives; after AssembleLines those numbers would already include the chunk. With
    // no lines yet the length is 0, as lines - 1 would wrap around.
    void Chunk(std::string_view chunk) {
        const std::size_t lines = store.LineCount();
        crs.Received(lines, lines ? store.LineLength(lines - 1) : 0, chunk);
        AssembleLines(store, chunk);
    }
    // The pane's Replace: the new text goes in after the old, then the old goes.
    void Replace(LineStore::Pos from, LineStore::Pos to, std::string_view text) {
        crs.Reserve(to, from.line + static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')));
        LineStore::Pos end = from;
        if (!text.empty()) {
            // Inserting at to, behind the old text, keeps from and to right for the erase that
            // follows.
            const LineStore::Pos after = store.Insert(to, text);
            store.Erase(from, to);
            // after was measured with the old text still in place, so it moves up by the lines
            // erased, and its column shifts only when it is on to's line. "Z" put over {0, 1} to
            // {1, 1} gives after {1, 2} and end {0, 1 + (2 - 1)}, which is {0, 2}.
            end = {after.line - (to.line - from.line),
                   after.line == to.line ? from.col + (after.col - to.col) : after.col};
        } else {
            store.Erase(from, to);
        }
        crs.Edited(from, to, end);
        // Lines above from.line keep their bytes, so the edit's first line is where earlier
        // answers stop being good.
        bytes.Invalidate(from.line);
    }
    // SIZE_MAX asks for more than there is; Read stops at the last device byte.
    std::string All() const { return bytes.Read(0, SIZE_MAX); }
};

struct StreamCase {
    const char* name;
    std::string stream;
};

class CrStream : public testing::TestWithParam<StreamCase> {};

TEST_P(CrStream, InOneChunkRebuildsTheDeviceBytes) {
    Received r;
    r.Chunk(GetParam().stream);
    EXPECT_EQ(r.All(), GetParam().stream);
    // CRs and line feeds count too, so the total is the size of the stream and not of the visible
    // text.
    EXPECT_EQ(r.bytes.Count(), GetParam().stream.size());
}

TEST_P(CrStream, SplitAtEveryByteRebuildsTheDeviceBytes) {
    const std::string& stream = GetParam().stream;
    // cut includes 0 and the full size, which makes one chunk empty. In between, a CR LF gets
    // split so that the CR ends one chunk and the LF opens the next.
    for (std::size_t cut = 0; cut <= stream.size(); ++cut) {
        Received r;
        r.Chunk(stream.substr(0, cut));
        r.Chunk(stream.substr(cut));
        EXPECT_EQ(r.All(), stream) << "cut at " << cut;
    }
    Received bytewise;
    for (const char c : stream)
        bytewise.Chunk(std::string(1, c));
    EXPECT_EQ(bytewise.All(), stream);
}

TEST_P(CrStream, EveryOffsetReadsOnFromThere) {
    Received r;
    r.Chunk(GetParam().stream);
    // At the full size both sides are empty; one further and substr would throw. Near the end both
    // give fewer than 5 bytes.
    for (std::size_t at = 0; at <= GetParam().stream.size(); ++at)
        EXPECT_EQ(r.bytes.Read(at, 5), GetParam().stream.substr(at, 5)) << "at " << at;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CrStream,
    testing::Values(StreamCase{"CrLf", "ab\r\ncd\r\n"}, StreamCase{"LfCr", "ab\n\rcd\n\r"},
                    StreamCase{"LoneCr", "ab\rcd\r\ref"}, StreamCase{"CrCrLf", "ab\r\r\ncd\r\r\r\n"},
                    StreamCase{"EmptyLines", "\r\n\r\n\n\r\r\n"}, StreamCase{"CrOnly", "\r\r\r"},
                    StreamCase{"CrAtLineStartThenText", "x\n\r\rabc\r\n"},
                    StreamCase{"AllByteValues", test::AllByteValues() + "\r\n" + test::AllByteValues()},
                    StreamCase{"NoCr", "plain\nlines\n"}),
    [](const testing::TestParamInfo<StreamCase>& row) { return std::string(row.param.name); });

// 1000 lines at two bits each are 2000 bits, or 250 bytes, which is where the bound below comes
// from.
TEST(CrRecords, CrLfAndLfCrCostTwoBitsALine) {
    Received r;
    std::string stream;
    // Even lines have their CR at the line start, odd ones just before the LF, so both cheap
    // placements take turns.
    for (int i = 0; i < 1000; ++i)
        stream += i % 2 ? "a\r\n" : "\rb\n";
    r.Chunk(stream);
    EXPECT_EQ(r.crs.CountIn(0), 1u);
    EXPECT_EQ(r.crs.CountIn(1), 1u);
    EXPECT_EQ(r.All(), stream);
    // 250 bytes of codes, and at most the one list entry a CR LF held until its LF came.
    EXPECT_LE(r.crs.MemoryBytes(), 250u + sizeof(LineStore::Pos) + 8 * sizeof(std::uint64_t));
}

TEST(CrRecords, CountBeforeAgreesWithALineByLineCountFarDown) {
    Received r;
    std::string stream;
    // Lines with a CR inside, with none and with one before the LF alternate unevenly: 15 CRs in
    // 21 lines, 2143 in all 3000.
    for (int i = 0; i < 3000; ++i)
        stream += i % 7 == 0 ? "x\rx\n" : i % 3 == 0 ? "yy\n" : "z\r\n";
    r.Chunk(stream);
    std::uint64_t before = 0;
    for (std::size_t line = 0; line < r.store.LineCount(); ++line) {
        // Compared before this line's own CRs are added, since CountBefore leaves out the line it
        // is asked about.
        ASSERT_EQ(r.crs.CountBefore(line), before) << line;
        before += r.crs.CountIn(line);
    }
    r.Chunk("\r\r\n"); // the counts follow new lines
    // The chunk ended the line that was open and opened a new last one, so its two CRs now lie
    // before the last line: 2143 becomes 2145.
    EXPECT_EQ(r.crs.CountBefore(r.store.LineCount() - 1), before + 2);
}

struct EditCase {
    const char* name;
    std::string stream;
    // Columns count the store's text, where a CR takes no place: in "ab\rcd" column 2 is both
    // after the b and before the c.
    LineStore::Pos from, to;
    std::string text;
    std::string bytes; // what the device bytes read after the edit
};

class CrEdit : public testing::TestWithParam<EditCase> {};

TEST_P(CrEdit, KeepsTheRecordsInStep) {
    const EditCase& c = GetParam();
    Received r;
    r.Chunk(c.stream);
    r.Replace(c.from, c.to, c.text);
    EXPECT_EQ(r.All(), c.bytes);
    r.Chunk("q\r\n"); // and receiving goes on after it
    EXPECT_EQ(r.All(), c.bytes + "q\r\n");
}

// Gives the lines from up to but not including to, so Numbered(0, 2, "\r\n") is "l0\r\nl1\r\n".
std::string Numbered(int from, int to, const char* end) {
    std::string s;
    for (int i = from; i < to; ++i)
        s += "l" + std::to_string(i) + end;
    return s;
}

// A CR at from stays before the new text and one at to stays after it, while those in between go
// with the erased text. In "a\rb\r\nc\rd" with "Z" over {0, 1} to {1, 1}, the CR before the first
// LF goes and "a\rZ\rd" is left.
INSTANTIATE_TEST_SUITE_P(
    Cases, CrEdit,
    testing::Values(
        EditCase{"TypingInALine", "ab\r\ncd\r\n", {0, 1}, {0, 1}, "X", "aXb\r\ncd\r\n"},
        EditCase{"JoiningTwoLines", "ab\r\ncd\r\n", {0, 1}, {1, 1}, "", "ad\r\n"},
        EditCase{"SplittingAtALoneCr", "ab\rcd\n", {0, 2}, {0, 2}, "\n", "ab\r\ncd\n"},
        EditCase{"LinesAddedAbove", "x\n\ry\r\nz\r\n", {0, 0}, {0, 0}, "\n\n", "\n\nx\n\ry\r\nz\r\n"},
        EditCase{"ReplacingAcrossLines", "a\rb\r\nc\rd\r\ne\r\n", {0, 1}, {1, 1}, "Z", "a\rZ\rd\r\ne\r\n"},
        EditCase{"EverythingErased", "a\r\nb\r\n", {0, 0}, {2, 0}, "", ""},
        EditCase{"ThreeLinesRemovedFromMany",
                 Numbered(0, 40, "\r\n"),
                 {1, 0},
                 {4, 0},
                 "",
                 "l0\r\n" + Numbered(4, 40, "\r\n")},
        EditCase{"FiveLinesAddedAmongMany",
                 Numbered(0, 40, "\r\n"),
                 {2, 0},
                 {2, 0},
                 "\n\n\n\n\n",
                 Numbered(0, 2, "\r\n") + "\n\n\n\n\n" + Numbered(2, 40, "\r\n")}),
    [](const testing::TestParamInfo<EditCase>& row) { return std::string(row.param.name); });

// Lines put in before a line's start (as the window's own lines go in before the open line)
// come before that line's CRs; every later CR moves down with its line.
TEST(CrRecords, LinesInsertedComeBeforeTheLinesCrs) {
    std::vector<std::string> lines;
    for (int i = 0; i < 40; ++i)
        lines.push_back(i % 3 == 0   ? "\rl" + std::to_string(i) + "\r\n"
                        : i % 3 == 1 ? "l\r" + std::to_string(i) + "\n"
                                     : "\r\rl" + std::to_string(i) + "\r\r\n");
    for (const std::size_t at : {0u, 1u, 9u, 10u, 39u}) {
        Received r;
        std::string stream;
        for (const std::string& line : lines)
            stream += line;
        r.Chunk(stream);
        // The 2 must match the line feeds in the text inserted next. Edited would not do here: it
        // leaves a CR at the insertion point before the new text, and this test wants it after.
        r.crs.LinesInserted(at, 2);
        r.store.Insert({at, 0}, "x\ny\n");
        std::string expected;
        for (std::size_t i = 0; i < lines.size(); ++i)
            expected += (i == at ? "x\ny\n" : "") + lines[i];
        EXPECT_EQ(r.All(), expected) << "at " << at;
    }
}

TEST(DeviceBytes, LeavesOutTheWindowsOwnLines) {
    Received r;
    r.Chunk("a\r\n");
    r.store.ExtendLastLine("sent"); // on the empty open line, as the pane writes its own lines
    r.store.AppendLine("");
    r.own.Mark(1, 2);
    r.bytes.Invalidate(1);
    r.Chunk("b\r\n");
    EXPECT_EQ(r.All(), "a\r\nb\r\n");
    EXPECT_EQ(r.bytes.LineAt(3), 2u);
}

TEST(DeviceBytes, ClearLeavesNothing) {
    Received r;
    r.Chunk("a\r\rb\r\n");
    r.store.Clear();
    r.crs.Clear();
    r.Chunk("c\n");
    EXPECT_EQ(r.All(), "c\n");
}

TEST(HexRows, RowTextShowsOffsetPairsAndPrintables) {
    const std::string row = hex_rows::RowText(0x10, "Hell\r\n", 8);
    // 27 is 8 offset digits, 2 blanks, 6 pairs and the 5 blanks between them.
    EXPECT_EQ(row.substr(0, 27), "00000010  48 65 6c 6c 0d 0a");
    EXPECT_EQ(row.substr(hex_rows::PrintableCell(8, 0), 6), "Hell..");
    // RowWidth is not told how many bytes there are, so this row of 6 must be padded to the common
    // width.
    EXPECT_EQ(row.size(), hex_rows::RowWidth(8));
}

TEST(HexRows, CellsMapToBytes) {
    EXPECT_EQ(hex_rows::ByteAtCell(8, 0), 0u);
    EXPECT_EQ(hex_rows::ByteAtCell(8, hex_rows::HexCell(8, 3)), 3u);
    // The cell just after a pair, the blank, already belongs to the next byte.
    EXPECT_EQ(hex_rows::ByteAtCell(8, hex_rows::HexCell(8, 3) + 2), 4u);
    EXPECT_EQ(hex_rows::ByteAtCell(8, hex_rows::PrintableCell(8, 5)), 5u);
    // A cell far to the right is held to 16 instead of growing with the cell.
    EXPECT_EQ(hex_rows::ByteAtCell(8, 500), 16u);
}

struct HexTextCase {
    const char* text;
    // nullopt means the text is refused, which differs from text that parses to no bytes.
    std::optional<std::string> bytes;
};

class HexText : public testing::TestWithParam<HexTextCase> {};

TEST_P(HexText, ParsesAsTheseBytes) {
    EXPECT_EQ(hex_rows::ParseHexBytes(GetParam().text), GetParam().bytes);
}

// Blanks and colons may stand between pairs but not inside one, so "0 d" is refused, as is the odd
// digit in "0d 0". The ff 00 case gives its length because a plain literal would end at the zero
// byte.
INSTANTIATE_TEST_SUITE_P(Cases, HexText,
                         testing::Values(HexTextCase{"0d 0a", "\r\n"}, HexTextCase{"0d0a", "\r\n"},
                                         HexTextCase{"0D:0A", "\r\n"},
                                         HexTextCase{" ff  00 ", std::string("\xff\0", 2)},
                                         HexTextCase{"0d 0", std::nullopt}, HexTextCase{"0 d", std::nullopt},
                                         HexTextCase{"zz", std::nullopt}, HexTextCase{"", ""}));

} // namespace
} // namespace tamsel
