// SPDX-License-Identifier: GPL-3.0-or-later
#include "find/Find.h"
#include "find/HexFind.h"
#include "lines/LineAssembly.h"
#include "support/FillStore.h"

#include <gtest/gtest.h>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace tamsel {
namespace {

using Pos = LineStore::Pos;
using test::Fill;

// One row of FindCases. The row gives just where the match begins, and ExpectResult derives the
// end from the needle's length. When begin is none, ExpectResult stops after the status, so
// wrapped is not compared in such a row.
struct Case {
    const char* name;
    std::vector<std::string> lines;
    std::string needle;
    bool ignoreCase;
    bool backward;
    Pos origin;
    std::optional<Pos> begin; // none: not found
    bool wrapped;
};

// Longer than the small budgets of 1, 3 and 17, so the search has to carry on from step to step.
// The hundred letters in front put "needle" at columns 100 to 106.
const std::string kLong = std::string(100, 'a') + "needle" + std::string(50, 'b');

// Positions are line and byte column, both from 0. A forward match may begin at the origin, while
// a backward match must end at or before it. Otherwise the match counts only after a wrap: in
// "xab" with the origin at column 2, "ab" covers 1 to 3 and so ends past the origin, and the
// backward search reports it with wrapped set.
const Case kCases[] = {
    {"FindsInTheFirstLine", {"say hello"}, "hello", false, false, {0, 0}, Pos{0, 4}, false},
    {"MatchAtTheOriginCounts", {"abab"}, "ab", false, false, {0, 2}, Pos{0, 2}, false},
    {"NeverSpansALineBreak", {"ab", "cd"}, "bc", false, false, {0, 0}, std::nullopt, false},
    {"SkipsASpanningHitForTheNextRealOne",
     {"xab", "c", "abc"},
     "abc",
     false,
     false,
     {0, 0},
     Pos{2, 0},
     false},
    {"FindsAtALineStart", {"one", "two", "three"}, "th", false, false, {0, 1}, Pos{2, 0}, false},
    {"FindsAtTheVeryEnd", {"x", "yyyend"}, "end", false, false, {0, 0}, Pos{1, 3}, false},
    {"WholeLastLine", {"a", "b"}, "b", false, false, {0, 0}, Pos{1, 0}, false},
    {"PassesEmptyLines", {"", "", "abc", ""}, "c", false, false, {0, 0}, Pos{2, 2}, false},
    {"CaseSensitiveByDefault", {"Hello"}, "hello", false, false, {0, 0}, std::nullopt, false},
    {"IgnoresAsciiCase", {"xx HeLLo"}, "hEllO", true, false, {0, 0}, Pos{0, 3}, false},
    {"IgnoresLatin1Case", {"\xC4PFEL \xD6L"}, "\xE4pfel \xF6l", true, false, {0, 0}, Pos{0, 0}, false},
    {"Latin1CapitalsInTheNeedle", {"gr\xFC\xDF"}, "GR\xDC\xDF", true, false, {0, 0}, Pos{0, 0}, false},
    {"TimesAndDivideAreNotACasePair", {"\xF7"}, "\xD7", true, false, {0, 0}, std::nullopt, false},
    {"PunctuationDoesNotFold", {"@[`{"}, "`{", true, false, {0, 0}, Pos{0, 2}, false},
    {"AllByteValuesAreText",
     {std::string("a\0\xFF\x7F", 4)},
     std::string("\0\xFF", 2),
     false,
     false,
     {0, 0},
     Pos{0, 1},
     false},
    {"NotFound", {"alpha", "beta"}, "gamma", false, false, {1, 2}, std::nullopt, false},
    {"EmptyNeedleFindsNothing", {"abc"}, "", false, false, {0, 0}, std::nullopt, false},
    {"EmptyStore", {}, "a", false, false, {0, 0}, std::nullopt, false},
    {"NeedleLongerThanEveryLine", {"abc", "def"}, "abcdef", false, false, {0, 0}, std::nullopt, false},
    {"WrapsToTheTop", {"key one", "other"}, "key", false, false, {0, 1}, Pos{0, 0}, true},
    {"WrapFindsAMatchOverlappingTheOrigin", {"abcd"}, "abc", false, false, {0, 1}, Pos{0, 0}, true},
    {"OriginPastTheEndIsTheEnd", {"abc"}, "b", false, false, {9, 9}, Pos{0, 1}, true},
    {"LongLineFound", {kLong}, "needle", false, false, {0, 0}, Pos{0, 100}, false},
    {"LongLineFoundIgnoringCase", {kLong}, "NEEDLE", true, false, {0, 0}, Pos{0, 100}, false},
    {"BackwardEndsAtOrBeforeTheOrigin", {"ab ab", "ab"}, "ab", false, true, {1, 0}, Pos{0, 3}, false},
    {"BackwardMatchEndingAtTheOrigin", {"ab ab", "ab"}, "ab", false, true, {1, 2}, Pos{1, 0}, false},
    {"BackwardSkipsAMatchOverTheOrigin", {"xab"}, "ab", false, true, {0, 2}, Pos{0, 1}, true},
    {"BackwardWrapsToTheBottom", {"ab", "cd", "ab!"}, "ab", false, true, {0, 0}, Pos{2, 0}, true},
    {"BackwardNeverSpansALineBreak", {"ab", "cd"}, "bc", false, true, {1, 2}, std::nullopt, false},
    {"BackwardIgnoringCase", {"\xC9t\xE9", "x"}, "\xC9T\xC9", true, true, {1, 1}, Pos{0, 0}, false},
    {"BackwardInALongLine", {kLong, "z"}, "needle", false, true, {1, 0}, Pos{0, 100}, false},
};

// Unlike Case, a row holds both ends of the match, because escapes hidden inside a match make it
// longer in the store than the needle.
struct ShownCase {
    const char* name;
    std::vector<std::string> lines;
    std::string needle;
    bool ignoreCase;
    bool backward;
    Pos origin;
    std::optional<Find::Match> match;
    bool wrapped;
};

// "ready" in green, "rea" and "dy" apart: a colour change between them.
const std::string kReady = "\x1B[32mrea\x1B[0mdy";

// Columns count stored bytes, hidden ones included. In kReady the first escape takes 0 to 4, "rea"
// 5 to 7, the second escape 8 to 11 and "dy" 12 to 13. So "ready" runs from 5 to 14, nine bytes
// for five letters. An x in front moves everything up by one.
const ShownCase kShownCases[] = {
    {"AcrossAHiddenEscape", {kReady}, "ready", false, false, {0, 0}, Find::Match{{0, 5}, {0, 14}}, false},
    {"EscapesBeforeAndAfterAreNotPartOfIt",
     {"x" + kReady + "\x1B[0m"},
     "ad",
     false,
     false,
     {0, 0},
     Find::Match{{0, 8}, {0, 14}},
     false},
    {"IgnoringCase",
     {"\x1B[1mRE\x1B[0mADY"},
     "ready",
     true,
     false,
     {0, 0},
     Find::Match{{0, 4}, {0, 13}},
     false},
    {"TheEscapeTextItselfIsNotShown", {kReady}, "[32m", false, false, {0, 0}, std::nullopt, false},
    {"StartsAtOrAfterTheOrigin",
     {kReady, kReady},
     "dy",
     false,
     false,
     {0, 13},
     Find::Match{{1, 12}, {1, 14}},
     false},
    {"WrapsToTheTop", {kReady, "x"}, "rea", false, false, {1, 0}, Find::Match{{0, 5}, {0, 8}}, true},
    {"BackwardEndsAtOrBeforeTheOrigin",
     {kReady, kReady},
     "ready",
     false,
     true,
     {1, 13},
     Find::Match{{0, 5}, {0, 14}},
     false},
    {"BackwardWrapsToTheBottom",
     {"x", kReady},
     "ready",
     false,
     true,
     {0, 0},
     Find::Match{{1, 5}, {1, 14}},
     true},
    {"LinesWithoutEscapes",
     {"x", "a Ready"},
     "ready",
     true,
     false,
     {0, 0},
     Find::Match{{1, 2}, {1, 7}},
     false},
    {"NeverSpansALineBreak", {"\x1B[0mrea", "dy"}, "ready", false, false, {0, 0}, std::nullopt, false},
    // The caret inside the only match: found once the search wraps, either way.
    {"AroundTheOrigin", {"x" + kReady}, "ready", false, false, {0, 8}, Find::Match{{0, 6}, {0, 15}}, true},
    {"BackwardAroundTheOrigin",
     {"x" + kReady},
     "ready",
     false,
     true,
     {0, 8},
     Find::Match{{0, 6}, {0, 15}},
     true},
    {"BackwardAroundTheOriginAfterTheLastLine",
     {"x" + kReady, "ready"},
     "ready",
     false,
     true,
     {0, 8},
     Find::Match{{1, 0}, {1, 5}},
     true},
};

class FindShownCases : public testing::TestWithParam<ShownCase> {};

// Each row runs with three budgets. The small ones end steps inside an escape or inside the
// needle, and the result must not depend on where a step happened to stop.
TEST_P(FindShownCases, FindsThisMatchInTheTextAsShown) {
    const ShownCase& c = GetParam();
    LineStore store;
    Fill(store, c.lines);
    for (std::size_t budget : {std::size_t{1}, std::size_t{7}, Find::kStepBytes}) {
        // The last argument turns on skipping of escapes. A Find keeps its own progress, so each
        // budget needs a new one.
        Find find(c.needle, c.ignoreCase, c.backward, c.origin, true);
        Find::Status status = Find::Status::Running;
        while (status == Find::Status::Running)
            status = find.Step(store, budget);
        // A wrong status leaves the test here, so the match is read only after the search has
        // reported Found.
        ASSERT_EQ(status, c.match ? Find::Status::Found : Find::Status::NotFound);
        if (!c.match) continue;
        EXPECT_EQ(find.Result().begin, c.match->begin);
        EXPECT_EQ(find.Result().end, c.match->end);
        EXPECT_EQ(find.Wrapped(), c.wrapped);
    }
}

INSTANTIATE_TEST_SUITE_P(Find, FindShownCases, testing::ValuesIn(kShownCases),
                         [](const testing::TestParamInfo<ShownCase>& row) {
                             // The row's name becomes part of the test's name. GoogleTest accepts
                             // letters, digits and underscores there and wants each name once
                             // within a table.
                             return std::string(row.param.name);
                         });

// A row has no origin and no direction. The test starts at the top and tries both directions with
// the same expected match.
struct Utf8Case {
    const char* name;
    std::string line;
    std::string needle;
    std::optional<Find::Match> match;
};

// Ignoring case in UTF-8 text folds ASCII letters only: a byte from 0x80 on is part of a
// character, never a Latin-1 letter, so no match starts or ends inside another character.
const Utf8Case kUtf8Cases[] = {
    {"CyrillicPeIsNotAnEmojisStart", "\xF0\x9F\x98\x80", "\xD0\x9F", std::nullopt},
    {"LatinAWithTildeIsNotAKatakanasStart", "\xE3\x83\x83", "\xC3\x83", std::nullopt},
    {"TheSameCharacter", "caf\xC3\xA9", "\xC3\xA9", Find::Match{{0, 3}, {0, 5}}},
    {"AsciiLettersStillFold", "\xC2\xB0 HeLLo", "hello", Find::Match{{0, 3}, {0, 8}}},
};

class FindUtf8Cases : public testing::TestWithParam<Utf8Case> {};

// With Latin-1 folding, D0 and F0 would be a case pair, so the needle D0 9F would match the first
// two bytes of the emoji F0 9F 98 80. The row expects no match, whether escapes are skipped or
// not.
TEST_P(FindUtf8Cases, IgnoringCaseFindsOnlyWholeCharacters) {
    const Utf8Case& c = GetParam();
    for (const bool skipEscapes : {false, true}) {
        for (const bool backward : {false, true}) {
            LineStore store;
            Fill(store, {c.line});
            // The origin is the very start, so no match can end at or before it. The backward runs
            // therefore find theirs after wrapping, which is why Wrapped is not compared here.
            Find find(c.needle, true, backward, {}, skipEscapes, true);
            ASSERT_EQ(find.Run(store), c.match ? Find::Status::Found : Find::Status::NotFound)
                << skipEscapes << backward;
            if (!c.match) continue;
            EXPECT_EQ(find.Result().begin, c.match->begin);
            EXPECT_EQ(find.Result().end, c.match->end);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Find, FindUtf8Cases, testing::ValuesIn(kUtf8Cases),
                         [](const testing::TestParamInfo<Utf8Case>& row) {
                             return std::string(row.param.name);
                         });

// Without the argument that skips escapes, the four bytes of the second escape stand between "rea"
// and "dy", and "ready" never occurs in one piece.
TEST(Find, WithEscapesShownAColourChangeSplitsTheWord) {
    LineStore store;
    Fill(store, {kReady});
    Find find("ready", false, false, {0, 0});
    EXPECT_EQ(find.Run(store), Find::Status::NotFound);
}

// Positions here are offsets into the whole run of device bytes, line ends included, not a line
// and a column. As in Case, wrapped is compared only when a match is expected.
struct HexCase {
    const char* name;
    std::string needle;
    bool backward;
    std::uint64_t origin;
    std::optional<std::uint64_t> at;
    bool wrapped;
};

// The device sent "ab\r\ncd\r\n\rx": CR LF line ends, an LF CR, the open line x.
const std::string kDevice = "ab\r\ncd\r\n\rx";

// The offsets in kDevice are a 0, b 1, CR 2, LF 3, c 4, d 5, CR 6, LF 7, CR 8 and x 9. Searching
// backward from 7, the CR LF at 6 ends at 8 and is too late, so the one at 2 is found. From 10,
// the end of the bytes, the one at 6 counts.
const HexCase kHexCases[] = {
    {"CrLf", "\r\n", false, 0, 2, false},
    {"CrLfAfterTheOrigin", "\r\n", false, 3, 6, false},
    {"AcrossALineEnd", "\ncd", false, 0, 3, false},
    {"LfCr", "\n\r", false, 0, 7, false},
    {"WrapsToTheTop", "\r\n", false, 7, 2, true},
    {"BackwardEndsAtOrBeforeTheOrigin", "\r\n", true, 7, 2, false},
    {"BackwardFromTheEnd", "\r\n", true, 10, 6, false},
    {"BackwardWrapsToTheBottom", "\rx", true, 1, 8, true},
    {"TheOpenLine", "x", false, 0, 9, false},
    {"NotFound", "zz", false, 0, std::nullopt, false},
    {"LongerThanAll", kDevice + "!", false, 0, std::nullopt, false},
    {"Nothing", "", false, 0, std::nullopt, false},
};

class HexFindCases : public testing::TestWithParam<HexCase> {};

TEST_P(HexFindCases, FindsThisMatchAmongTheDeviceBytes) {
    const HexCase& c = GetParam();
    LineStore store;
    CrRecords crs;
    MarkedLines own;
    // The CR records and the store get the same bytes, and DeviceBytes is built over both. The
    // expected offsets are those of kDevice, so they hold only if the two are filled alike.
    crs.Received(0, 0, kDevice);
    AssembleLines(store, kDevice);
    // This and own stay empty, so no marked lines take part in the search.
    const MarkedLines cut;
    const DeviceBytes bytes(store, crs, own, cut);
    // A budget of 1 is shorter than the CR LF needle, so that match has to be recognised across
    // steps.
    for (std::size_t budget : {std::size_t{1}, std::size_t{3}, Find::kStepBytes}) {
        HexFind find(c.needle, c.backward, c.origin);
        Find::Status status = Find::Status::Running;
        while (status == Find::Status::Running)
            status = find.Step(bytes, budget);
        ASSERT_EQ(status, c.at ? Find::Status::Found : Find::Status::NotFound) << budget;
        if (!c.at) continue;
        EXPECT_EQ(find.Result(), *c.at) << budget;
        EXPECT_EQ(find.Wrapped(), c.wrapped) << budget;
    }
}

INSTANTIATE_TEST_SUITE_P(Find, HexFindCases, testing::ValuesIn(kHexCases),
                         [](const testing::TestParamInfo<HexCase>& row) {
                             return std::string(row.param.name);
                         });

// GoogleTest finds this by argument lookup, so it must stay in the namespace of Case. Without it a
// failing row would be printed as a dump of the struct's bytes.
void PrintTo(const Case& c, std::ostream* os) {
    *os << c.name;
}

class FindCases : public testing::TestWithParam<Case> {};

// The ASSERT leaves just this helper, not the calling test. That is enough to keep Result from
// being read after a wrong status, and TinyStepsFindTheSameMatch goes on with its next budget.
void ExpectResult(Find& find, Find::Status status, const Case& c) {
    ASSERT_EQ(status, c.begin ? Find::Status::Found : Find::Status::NotFound);
    if (!c.begin) return;
    EXPECT_EQ(find.Result().begin, *c.begin);
    // No escapes are skipped in these rows, so a match has as many bytes as the needle. In
    // IgnoresAsciiCase it begins at column 3 and, with five letters, ends at 8.
    EXPECT_EQ(find.Result().end, (Pos{c.begin->line, c.begin->col + c.needle.size()}));
    EXPECT_EQ(find.Wrapped(), c.wrapped);
}

TEST_P(FindCases, FindsThisMatch) {
    const Case& c = GetParam();
    LineStore store;
    Fill(store, c.lines);
    Find find(c.needle, c.ignoreCase, c.backward, c.origin);
    ExpectResult(find, find.Run(store), c);
}

// A search spread over many small steps ends where one long step does.
TEST_P(FindCases, TinyStepsFindTheSameMatch) {
    const Case& c = GetParam();
    LineStore store;
    Fill(store, c.lines);
    // Budgets of 1 and 3 are shorter than "needle", so its match in kLong cannot be seen within a
    // single step's worth of bytes.
    for (std::size_t budget : {1u, 3u, 17u}) {
        Find find(c.needle, c.ignoreCase, c.backward, c.origin);
        Find::Status status = Find::Status::Running;
        while (status == Find::Status::Running)
            status = find.Step(store, budget);
        ExpectResult(find, status, c);
    }
}

INSTANTIATE_TEST_SUITE_P(Find, FindCases, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<Case>& row) { return std::string(row.param.name); });

// Every match of a naive scan, line by line, in order.
std::vector<Pos> AllMatches(const std::vector<std::string>& lines, const std::string& needle,
                            bool ignoreCase) {
    // Takes a copy and folds it with Find's own Fold, so both sides share one case rule and the
    // comparison is about the searching. The cast to unsigned char matters where char is signed:
    // 0xE4 would otherwise be negative.
    auto fold = [&](std::string s) {
        if (ignoreCase)
            for (char& ch : s)
                ch = static_cast<char>(Find::Fold(static_cast<unsigned char>(ch)));
        return s;
    };
    // Filled by line and then by column. The random test relies on this order when it takes the
    // front or the back as the wrapped match.
    std::vector<Pos> all;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const std::string line = fold(lines[i]), n = fold(needle);
        // Going on at the next byte keeps overlapping matches: "aa" in "aaa" gives 0 and 1. The
        // needle must not be empty, as std::string::find would then match at every column, while
        // Find finds nothing.
        for (std::size_t at = line.find(n); at != std::string::npos; at = line.find(n, at + 1))
            all.push_back({i, at});
    }
    return all;
}

TEST(Find, AgreesWithANaiveScanOnRandomText) {
    // A fixed seed gives the same rounds on every run, so the round number in a failure message is
    // enough to find the case again.
    std::mt19937 random(12345);
    // Few letters make matches frequent. Two case pairs, one ASCII and one Latin-1, make the
    // searches with and without case differ.
    const std::string alphabet = "aAb\xE4\xC4";
    for (int round = 0; round < 200; ++round) {
        // One to six lines of 0 to 39 bytes, so empty lines occur too.
        std::vector<std::string> lines(1 + random() % 6);
        for (std::string& line : lines)
            for (std::size_t n = random() % 40; n > 0; --n)
                line += alphabet[random() % alphabet.size()];
        std::string needle;
        for (std::size_t n = 1 + random() % 3; n > 0; --n)
            needle += alphabet[random() % alphabet.size()];
        const bool ignoreCase = random() % 2 != 0, backward = random() % 2 != 0;
        const std::size_t line = random() % lines.size();
        // The added 1 allows an origin at the end of the line, and keeps the remainder from
        // dividing by zero on an empty line.
        const Pos origin{line, random() % (lines[line].size() + 1)};

        const std::vector<Pos> all = AllMatches(lines, needle, ignoreCase);
        std::optional<Pos> want;
        bool wrapped = false;
        if (!backward) {
            for (const Pos& p : all)
                if (!want && !(p < origin)) want = p;
            // The comma puts both assignments under the if. With nothing at or after the origin,
            // the first match of all is the one a wrapped search meets.
            if (!want && !all.empty()) want = all.front(), wrapped = true;
        } else {
            // Later matches overwrite earlier ones, so the last that ends at or before the origin
            // stays. With a two-byte needle and the origin at column 3, a match at 1 ends at 3 and
            // counts, while one at 2 ends at 4 and does not.
            for (const Pos& p : all)
                if (p.line < origin.line || (p.line == origin.line && p.col + needle.size() <= origin.col))
                    want = p;
            if (!want && !all.empty()) want = all.back(), wrapped = true;
        }

        LineStore store;
        Fill(store, lines);
        Find find(needle, ignoreCase, backward, origin);
        // Run has to go on from wherever this one step stopped. If the step already ended the
        // search, Run must still report that outcome.
        find.Step(store, 1 + random() % 64);
        const Find::Status status = find.Run(store);
        ASSERT_EQ(status == Find::Status::Found, want.has_value()) << round;
        if (want) {
            EXPECT_EQ(find.Result().begin, *want) << round;
            EXPECT_EQ(find.Wrapped(), wrapped) << round;
        }
    }
}

// Received text that arrives while a forward search runs is searched too.
TEST(Find, SearchesTextReceivedBetweenSteps) {
    LineStore store;
    Fill(store, {"first", "second"});
    Find find("marker", false, false, {0, 0});
    // Four bytes do not even cover "first", so the search is still under way when the new text
    // arrives.
    EXPECT_EQ(find.Step(store, 4), Find::Status::Running);
    store.ExtendLastLine(" mar");
    store.AppendLine("the marker");
    EXPECT_EQ(find.Run(store), Find::Status::Found);
    EXPECT_EQ(find.Result().begin, (Pos{2, 4}));
    EXPECT_FALSE(find.Wrapped());
}

} // namespace
} // namespace tamsel
