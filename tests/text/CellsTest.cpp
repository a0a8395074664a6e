// SPDX-License-Identifier: GPL-3.0-or-later
#include "text/Cells.h"
#include "text/Sgr.h"
#include "text/Utf8.h"

#include <cstdio>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace tamsel {
namespace {

// Checks how the raw bytes of a line turn into screen cells, caret stops and text attributes.
// Small helpers walk a line with CellAt or NextStop and write down what they meet, and tables
// compare that with the expected text or offsets. These four rules pair UTF-8 or Latin-1 with
// escape sequences taken as units or shown byte by byte. The last tests follow SGR sequences
// through a line and on to the next.
constexpr CellRule kLatin1{};
// The first flag turns on UTF-8, the second takes escape sequences as units. With both off, each
// byte is a cell of its own.
constexpr CellRule kLatin1Colours{false, true};
constexpr CellRule kUtf8{true, false};
constexpr CellRule kUtf8Colours{true, true};

// Gives Latin-1 characters a UTF-8 form as well, so one notation serves both encodings: byte B0 is
// written as C2 B0.
std::string Utf8(char32_t c) {
    std::string out;
    AppendUtf8(out, c);
    return out;
}

// The cells of a line, written out: a character as itself (UTF-8), '+' after a wide one and
// '~' before a zero-width one; a box as [XX]; an escape sequence as {n} (n bytes).
std::string Shown(std::string_view line, CellRule rule) {
    std::string out;
    // The step is the cell's own byte count, so CellAt has to return at least 1 here or the loop
    // would not end.
    for (std::size_t i = 0; i < line.size();) {
        const Cell c = CellAt(line, i, rule);
        // A box stands for one byte, so its text is four characters, such as "[FF]", plus the
        // terminator.
        char box[16];
        switch (c.kind) {
        case Cell::Kind::Character:
            if (c.width == 0) out += '~';
            out += Utf8(c.code);
            if (c.width == 2) out += '+';
            break;
        case Cell::Kind::Box:
            std::snprintf(box, sizeof box, "[%02X]", static_cast<unsigned>(c.code));
            out += box;
            break;
        case Cell::Kind::Escape:
            out += "{" + std::to_string(c.bytes) + "}";
            break;
        }
        i += c.bytes;
    }
    return out;
}

// Invalid UTF-8 falls back to one box per byte, so no byte disappears: the overlong E0 80 AF gives
// three boxes. An escape sequence that the line cuts off is handled alike: its ESC becomes a box
// and the rest plain text.
TEST(CellAt, ATableOfLinesInEachRule) {
    const struct {
        const char* name;
        // Some literals are split after a hex escape because C++ takes each hex digit that follows
        // into the escape: \xB0 followed by C would be read as \xB0C.
        std::string line;
        CellRule rule;
        std::string shown;
        // Columns, not bytes or characters: a box takes 1, a wide character 2, an escape or
        // combining accent 0. The SGR row "{7}I (1){4}" has 15 or so bytes but 5 columns.
        std::size_t cells;
    } rows[] = {
        {"ASCII", "AB c", kUtf8, "AB c", 4},
        {"control bytes", "\x01\t\x7F", kUtf8, "[01][09][7F]", 3},
        {"Latin-1: one per byte",
         "23.5 \xC2\xB0"
         "C",
         kLatin1,
         "23.5 \xC3\x82\xC2\xB0"
         "C",
         8},
        {"Latin-1: C1 as boxes", "\x85\xA0", kLatin1, "[85]\xC2\xA0", 2},
        {"2 bytes",
         "23.5 \xC2\xB0"
         "C",
         kUtf8,
         "23.5 \xC2\xB0"
         "C",
         7},
        {"3 bytes", "\xE2\x9C\x93 ok", kUtf8, "\xE2\x9C\x93 ok", 4},
        {"4 bytes, wide", "\xF0\x9F\x98\x80", kUtf8, "\xF0\x9F\x98\x80+", 2},
        {"CJK wide", "\xE4\xB8\xAD\xE6\x96\x87", kUtf8, "\xE4\xB8\xAD+\xE6\x96\x87+", 4},
        {"combining zero", "e\xCC\x81", kUtf8, "e~\xCC\x81", 1},
        {"C1 control as its bytes", "\xC2\x85", kUtf8, "[C2][85]", 2},
        {"lone continuation",
         "\x80"
         "A",
         kUtf8, "[80]A", 2},
        {"invalid lead", "\xFF\xFE", kUtf8, "[FF][FE]", 2},
        {"overlong 2", "\xC0\xAF", kUtf8, "[C0][AF]", 2},
        {"overlong 3", "\xE0\x80\xAF", kUtf8, "[E0][80][AF]", 3},
        {"overlong 4", "\xF0\x80\x80\xAF", kUtf8, "[F0][80][80][AF]", 4},
        {"surrogate", "\xED\xA0\x80", kUtf8, "[ED][A0][80]", 3},
        {"above U+10FFFF", "\xF4\x90\x80\x80", kUtf8, "[F4][90][80][80]", 4},
        {"cut by the line end", "A\xE2\x9C", kUtf8, "A[E2][9C]", 3},
        {"cut by another byte",
         "\xE2"
         "A\x93",
         kUtf8, "[E2]A[93]", 3},
        {"escapes shown without colours", "\x1B[0m", kUtf8, "[1B][0m", 4},
        {"SGR", "\x1B[0;32mI (1)\x1B[0m", kUtf8Colours, "{7}I (1){4}", 5},
        {"SGR without parameters", "\x1B[mA", kUtf8Colours, "{3}A", 1},
        {"SGR 256", "\x1B[38;5;208mA", kUtf8Colours, "{11}A", 1},
        {"SGR 24-bit, colons", "\x1B[38:2:1:2:3mA", kUtf8Colours, "{13}A", 1},
        {"erase line", "\x1B[2KA", kUtf8Colours, "{4}A", 1},
        {"cursor move", "\x1B[10;20HA", kUtf8Colours, "{8}A", 1},
        {"private mode", "\x1B[?25lA", kUtf8Colours, "{6}A", 1},
        {"OSC title, BEL", "\x1B]0;title\aA", kUtf8Colours, "{10}A", 1},
        {"OSC title, ST", "\x1B]0;t\x1B\\A", kUtf8Colours, "{7}A", 1},
        {"short escape",
         "\x1B(BA\x1B"
         "7",
         kUtf8Colours, "{3}A{2}", 1},
        {"escapes in Latin-1", "\x1B[31m\xB0", kLatin1Colours, "{5}\xC2\xB0", 1},
        {"ESC at the line end", "A\x1B", kUtf8Colours, "A[1B]", 2},
        {"CSI cut off", "A\x1B[0;3", kUtf8Colours, "A[1B][0;3", 6},
        {"OSC cut off", "\x1B]0;ti", kUtf8Colours, "[1B]]0;ti", 6},
        {"ESC ESC", "\x1B\x1B[mA", kUtf8Colours, "[1B]{3}A", 2},
    };
    for (const auto& r : rows) {
        EXPECT_EQ(Shown(r.line, r.rule), r.shown) << r.name;
        EXPECT_EQ(CellsIn(r.line, 0, r.line.size(), r.rule), r.cells) << r.name;
    }
}

// A line that arrives in pieces is joined in the store before it is shown: the cut falls
// anywhere, even inside a sequence, and the joined line shows as the whole one does.
TEST(CellAt, ASequenceCutAtAChunkEdgeShowsWholeOnceJoined) {
    // Mixes what a cut could break: a 7-byte and a 4-byte escape, and two 3-byte characters, one
    // of them wide.
    const std::string line = "\x1B[1;31mE (12) \xE2\x9C\x93 \xE4\xB8\xAD\x1B[0m";
    const std::string whole = Shown(line, kUtf8Colours);
    EXPECT_EQ(whole, "{7}E (12) \xE2\x9C\x93 \xE4\xB8\xAD+{4}");
    // Both ends are included, so an empty first piece and an empty second piece are tried as well.
    for (std::size_t cut = 0; cut <= line.size(); ++cut)
        EXPECT_EQ(Shown(line.substr(0, cut) + line.substr(cut), kUtf8Colours), whole) << cut;
}

// Zero width covers a combining accent, a zero-width space and a variation selector. Double width
// covers Chinese, Hangul, full-width Latin and emoji. U+2713 and U+20AC show that a symbol can
// still be narrow, and U+20000 tests a wide character beyond 16 bits.
TEST(CharacterWidth, ATable) {
    const struct {
        char32_t c;
        int width;
    } rows[] = {{U'A', 1},      {U'\u00B0', 1}, {U'\u00B5', 1},    {U'\u0301', 0}, {U'\u200B', 0},
                {U'\uFE0F', 0}, {U'\u4E2D', 2}, {U'\uAC00', 2},    {U'\uFF21', 2}, {U'\U0001F600', 2},
                {U'\u2713', 1}, {U'\u20AC', 1}, {U'\U00020000', 2}};
    for (const auto& r : rows)
        EXPECT_EQ(CharacterWidth(r.c), r.width) << static_cast<unsigned>(r.c);
}

// Every stop from the start, by NextStop.
std::vector<std::size_t> Stops(std::string_view line, CellRule rule) {
    // Position 0 is a stop even in an empty line. NextStop has to move forward each time, or the
    // loop would not end.
    std::vector<std::size_t> stops{0};
    while (stops.back() < line.size())
        stops.push_back(NextStop(line, stops.back(), rule));
    return stops;
}

// An escape belongs to the character after it: in the fourth row 5 bytes of escape and "A" end at
// 6, then 4 bytes and "B" end at 11. An escape with nothing after it forms its own step, as in the
// last row, from 1 to 5. Accents go the other way and join the letter before them.
TEST(NextStop, TheCaretNeverLandsInsideASequence) {
    const struct {
        const char* name;
        std::string line;
        CellRule rule;
        std::vector<std::size_t> stops;
    } rows[] = {
        {"Latin-1: every byte", "a\xC2\xB0", kLatin1, {0, 1, 2, 3}},
        {"UTF-8 characters", "a\xC2\xB0\xE4\xB8\xAD", kUtf8, {0, 1, 3, 6}},
        {"an accent goes with its letter", "e\xCC\x81x", kUtf8, {0, 3, 4}},
        {"an escape goes with what follows", "\x1B[31mA\x1B[0mB", kUtf8Colours, {0, 6, 11}},
        {"escapes off: every byte of one", "\x1B[m", kUtf8, {0, 1, 2, 3}},
        {"invalid bytes one by one", "\xFF\xE2\x9C", kUtf8, {0, 1, 2, 3}},
        {"a trailing escape ends the line", "A\x1B[0m", kUtf8Colours, {0, 1, 5}},
    };
    for (const auto& r : rows) {
        EXPECT_EQ(Stops(r.line, r.rule), r.stops) << r.name;
        // PreviousStop walks the same stops back, from each stop and from inside sequences.
        for (std::size_t k = 1; k < r.stops.size(); ++k)
            for (std::size_t at = r.stops[k - 1] + 1; at <= r.stops[k]; ++at)
                EXPECT_EQ(PreviousStop(r.line, at, r.rule), r.stops[k - 1]) << r.name << " from " << at;
        // At the start there is nothing to go back to, and the unsigned position must stay 0
        // rather than wrap around.
        EXPECT_EQ(PreviousStop(r.line, 0, r.rule), 0u);
    }
}

// Wraps bare parameters as an SGR sequence, so "0;32" becomes ESC [0;32m and an empty body gives
// ESC [m.
std::string Escape(std::string_view body) {
    return "\x1B[" + std::string(body) + "m";
}

// Palette colours are stored as their index plus 1, leaving 0 for the default colour: 31 is index
// 1 and gives 2, 91 is index 9 and gives 10, and 38;5;208 gives 209. A 24-bit colour is kRgb
// combined with the red, green and blue bytes, so 255;128;0 gives FF8000. A part above 255 is held
// at 255, as the row with 300 shows.
TEST(ApplyEscape, EveryParameterForm) {
    using A = Attributes;
    // The fields are foreground, background and style flags, in that order.
    const A red{2, 0, 0};
    const struct {
        const char* body;
        // Many rows start from set attributes, to show what a code clears and what it leaves: 22
        // removes bold and dim but keeps italic.
        A start;
        A after;
    } rows[] = {
        {"31", {}, {2, 0, 0}},
        {"0;32", red, {3, 0, 0}},
        {"", red, {}},
        {"0", red, {}},
        {"1;33", {}, {4, 0, A::Bold}},
        {"2", {}, {0, 0, A::Dim}},
        {"3;4;7", {}, {0, 0, A::Italic | A::Underline | A::Inverse}},
        {"22", {0, 0, A::Bold | A::Dim | A::Italic}, {0, 0, A::Italic}},
        {"23;24;27", {0, 0, A::Italic | A::Underline | A::Inverse}, {}},
        {"39", {5, 6, 0}, {0, 6, 0}},
        {"49", {5, 6, 0}, {5, 0, 0}},
        {"44", {}, {0, 5, 0}},
        {"91", {}, {10, 0, 0}},
        {"107", {}, {0, 16, 0}},
        {"38;5;208", {}, {209, 0, 0}},
        {"48;5;0", {}, {0, 1, 0}},
        {"38;2;255;128;0", {}, {A::kRgb | 0xFF8000, 0, 0}},
        {"38:2:1:2:3", {}, {A::kRgb | 0x010203, 0, 0}},
        {"48;2;300;0;0", {}, {0, A::kRgb | 0xFF0000, 0}},
        {"38;5", red, {0, 0, 0}}, // cut short: no colour
        {"38;5;208;1", {}, {209, 0, A::Bold}},
        {";1", red, {0, 0, A::Bold}}, // an empty parameter is 0
        {">4", red, red},             // a private form changes nothing
    };
    for (const auto& r : rows) {
        // ApplyEscape changes its argument in place, so each row works on a copy.
        A a = r.start;
        ApplyEscape(a, Escape(r.body));
        EXPECT_EQ(a, r.after) << r.body;
    }
    // Neither an erase-line sequence nor a title containing the letter "m" may touch the colour.
    A a = red;
    ApplyEscape(a, "\x1B[2K");
    ApplyEscape(a, "\x1B]0;m\a");
    EXPECT_EQ(a, red) << "only SGR sets attributes";
}

// The first argument is what the line before left behind. Codes add up within a line: 31 sets the
// colour and a later 1 adds bold without losing it. The parentheses around Attributes{...} keep
// the macro from splitting its arguments at the inner commas.
TEST(AfterLine, TheLastSgrOfALineRunsOn) {
    EXPECT_EQ(AfterLine({}, "\x1B[31mred \x1B[1mbold", kUtf8Colours), (Attributes{2, 0, Attributes::Bold}));
    EXPECT_EQ(AfterLine({2, 0, 0}, "plain", kUtf8Colours), (Attributes{2, 0, 0}));
    EXPECT_EQ(AfterLine({}, "\x1B[31m", kUtf8), Attributes{}) << "escapes shown: no attributes";
    // There is no ESC before "[31m" here, so it is part of the title. In the next check an ESC
    // comes first, which breaks off the unfinished title and starts a real SGR.
    EXPECT_EQ(AfterLine({}, "\x1B]0;[31m\a", kUtf8Colours), Attributes{}) << "inside an OSC";
    EXPECT_EQ(AfterLine({}, "\x1B]0;\x1B[31m", kUtf8Colours), (Attributes{2, 0, 0})) << "an ESC ends an OSC";
}

} // namespace
} // namespace tamsel
