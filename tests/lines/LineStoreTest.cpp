// SPDX-License-Identifier: GPL-3.0-or-later
#include "lines/LineStore.h"
#include "support/FillStore.h"

#include <cstdint>
#include <functional>
#include <gtest/gtest.h>
#include <new>
#include <random>
#include <vector>

namespace tamsel {
namespace {

using Pos = LineStore::Pos;
using test::Fill;

std::vector<std::string> Lines(const LineStore& store) {
    std::vector<std::string> lines;
    for (std::size_t i = 0; i < store.LineCount(); ++i)
        lines.emplace_back(store.Line(i));
    return lines;
}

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
    EXPECT_EQ(store.Text({0, 3}, {2, 2}), "st\nsecond\nth");
    store.Erase({0, 3}, {2, 2});
    EXPECT_EQ(Lines(store), (std::vector<std::string>{"firird", "last"}));
    store.Erase({0, 6}, {1, 0}); // the line break alone
    EXPECT_EQ(Lines(store), std::vector<std::string>{"firirdlast"});
    store.ExtendLastLine("!");
    store.AppendLine("new");
    EXPECT_EQ(Lines(store), (std::vector<std::string>{"firirdlast!", "new"}));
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
    ASSERT_EQ(store.LineCount(), 200000u);
    for (int i : {0, 1, 4095, 65536, 199999})
        EXPECT_EQ(store.Line(static_cast<std::size_t>(i)), "line " + std::to_string(i));
    store.Clear();
    EXPECT_EQ(store.LineCount(), 0u);
    EXPECT_EQ(store.ByteCount(), 0u);
}

// The store against a vector of strings: random edits at random places, so the edit line jumps
// back and forth, lines join and split, and receiving appends behind or in front of it.
class Model {
public:
    explicit Model(unsigned seed) : m_random(seed) {}

    void Step(LineStore& store) { Do(store, Pick(0, 9)); }
    // What the receive rule does: a new line or more of the last one.
    void Receive(LineStore& store) { Do(store, Pick(0, 1)); }
    // Any line, or one past the end now and then.
    std::size_t Target() { return static_cast<std::size_t>(Pick(0, static_cast<int>(m_lines.size()) + 1)); }

    void Do(LineStore& store, int op) {
        if (op == 0) {
            const std::string line = Text(false);
            store.AppendLine(line);
            m_lines.push_back(line);
        } else if (op == 1 && !m_lines.empty()) {
            const std::string run = Text(false);
            store.ExtendLastLine(run);
            m_lines.back() += run;
        } else if (op <= 5) {
            const Pos at = m_lines.empty() ? Pos{} : Place();
            const std::string text = Text(true);
            const Pos end = store.Insert(at, text);
            ASSERT_EQ(end, Insert(at, text));
        } else if (!m_lines.empty()) {
            Pos from = Place(), to = Place();
            if (to < from) std::swap(from, to);
            store.Erase(from, to);
            Erase(from, to);
        }
    }

    void Check(const LineStore& store) const {
        ASSERT_EQ(Lines(store), m_lines);
        std::uint64_t start = 0;
        for (std::size_t i = 0; i < m_lines.size(); ++i) {
            ASSERT_EQ(store.LineStart(i), start) << i;
            start += m_lines[i].size();
        }
        EXPECT_EQ(store.ByteCount(), start);
        if (!m_lines.empty()) {
            EXPECT_EQ(store.End(), (Pos{m_lines.size() - 1, m_lines.back().size()}));
        }
    }

private:
    int Pick(int low, int high) { return std::uniform_int_distribution<int>(low, high)(m_random); }
    Pos Place() {
        const auto line = static_cast<std::size_t>(Pick(0, static_cast<int>(m_lines.size()) - 1));
        return {line, static_cast<std::size_t>(Pick(0, static_cast<int>(m_lines[line].size())))};
    }
    std::string Text(bool breaks) {
        std::string text(static_cast<std::size_t>(Pick(0, 12)), 'x');
        for (char& c : text)
            c = breaks && Pick(0, 3) == 0 ? '\n' : static_cast<char>('a' + Pick(0, 25));
        return text;
    }
    Pos Insert(Pos at, const std::string& text) {
        if (m_lines.empty()) m_lines.emplace_back();
        const std::string tail = m_lines[at.line].substr(at.col);
        m_lines[at.line].resize(at.col);
        std::size_t line = at.line;
        for (char c : text) {
            if (c == '\n')
                m_lines.insert(m_lines.begin() + static_cast<long>(++line), std::string());
            else
                m_lines[line] += c;
        }
        const Pos end{line, m_lines[line].size()};
        m_lines[line] += tail;
        return end;
    }
    void Erase(Pos from, Pos to) {
        m_lines[from.line] = m_lines[from.line].substr(0, from.col) + m_lines[to.line].substr(to.col);
        m_lines.erase(m_lines.begin() + static_cast<long>(from.line) + 1,
                      m_lines.begin() + static_cast<long>(to.line) + 1);
    }

    std::mt19937 m_random;
    std::vector<std::string> m_lines;
};

TEST(LineStore, RandomEditsMatchAListOfStrings) {
    for (unsigned seed : {1u, 2u, 3u, 4u}) {
        LineStore store;
        Model model(seed);
        for (int step = 0; step < 3000; ++step) {
            ASSERT_NO_FATAL_FAILURE(model.Step(store)) << "seed " << seed << " step " << step;
            if (step % 10 == 0) {
                ASSERT_NO_FATAL_FAILURE(model.Check(store)) << "seed " << seed << " step " << step;
            }
        }
        model.Check(store);
    }
}

// Moving the edit line ahead in slices: each step copies about its slice (or one line), gets
// nearer, ends at the target, and the text reads the same, also when lines arrive mid-way.
TEST(LineStore, MovingTheEditLineAheadInSlicesKeepsTheText) {
    for (const std::size_t slice :
         {std::size_t{1}, std::size_t{50}, std::size_t{2000}, std::size_t{1} << 20}) {
        LineStore store;
        Model model(static_cast<unsigned>(slice));
        for (int step = 0; step < 3000; ++step)
            ASSERT_NO_FATAL_FAILURE(model.Step(store));
        for (int trip = 0; trip < 40; ++trip) {
            const std::size_t wanted = model.Target();
            for (int turn = 0;; ++turn) {
                const std::size_t target = std::min(wanted, store.LineCount() - 1), from = store.EditLine();
                const std::size_t moved = from < target ? from + 1 : from; // the first line to move
                const std::uint64_t oneLine = store.LineLength(moved);
                const bool done = store.MoveEditLineToward(wanted, slice);
                const std::size_t to = store.EditLine();
                ASSERT_EQ(done, to == target) << slice << " trip " << trip;
                ASSERT_LE(target > from ? to - from : from - to,
                          target > from ? target - from : from - target);
                ASSERT_TRUE(to != from || from == target);
                // The bytes of the lines between the old and the new edit line.
                const auto endOf = [&](std::size_t i) { return store.LineStart(i) + store.LineLength(i); };
                const std::uint64_t copied = to > from   ? endOf(to) - store.LineStart(from + 1)
                                             : to < from ? endOf(from) - store.LineStart(to + 1)
                                                         : 0;
                ASSERT_LE(copied, std::max<std::uint64_t>(slice, oneLine)) << slice << " trip " << trip;
                if (done) break;
                if (turn % 3 == 0) {
                    ASSERT_NO_FATAL_FAILURE(model.Receive(store));
                }
            }
            ASSERT_NO_FATAL_FAILURE(model.Check(store)) << slice << " trip " << trip;
            for (int edit = 0; edit < 5; ++edit)
                ASSERT_NO_FATAL_FAILURE(model.Step(store));
        }
        model.Check(store);
    }
}

std::string Numbered(std::size_t i) {
    return "line " + std::to_string(i);
}

// Typing far from the end, with jumps in both directions and more typed than the room kept
// before the later lines, keeps every other byte.
TEST(LineStore, EditsInTheMiddleOfALargeStoreKeepEveryOtherLine) {
    constexpr std::size_t kLines = 200000;
    LineStore store;
    for (std::size_t i = 0; i < kLines; ++i)
        store.AppendLine(Numbered(i));
    std::vector<std::string> expected;
    for (std::size_t i = 0; i < kLines; ++i)
        expected.push_back(Numbered(i));

    const std::string big(3 << 20, 'b');
    store.Insert({100000, 4}, "X");        // far from the end
    store.Insert({100000, 5}, "\n");       // Enter
    store.Erase({100000, 5}, {100001, 0}); // Backspace
    store.AppendLine("received");          // behind the edit line
    store.Insert({150000, 0}, big);        // forward, then more than the room
    store.Erase({0, 0}, {0, 1});           // back to the start
    store.Insert({199999, 0}, "\n");
    expected[100000].insert(4, "X");
    expected[150000].insert(0, big);
    expected[0].erase(0, 1);
    expected.insert(expected.begin() + 199999, "");
    expected.push_back("received");
    ASSERT_EQ(store.LineCount(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i)
        ASSERT_EQ(store.Line(i), expected[i]) << i;
    EXPECT_EQ(store.LineStart(150001), store.LineStart(150000) + big.size() + Numbered(150000).size());

    // More line breaks than the room kept for line starts, far back.
    store.Insert({50000, 1}, std::string(140000, '\n'));
    expected[50000] = "l";
    expected.insert(expected.begin() + 50001, 140000, std::string());
    expected[190000] = "ine 50000";
    EXPECT_EQ(Lines(store), expected);
}

std::vector<std::string> Sample() {
    std::vector<std::string> lines;
    for (std::size_t i = 0; i < 10000; ++i) // more starts than the first mapping holds
        lines.push_back(i % 3 ? Numbered(i) : std::string());
    return lines;
}

// A size whose byte count does not fit in size_t is refused, never wrapped to a small mapping.
TEST(MappedArray, ASizePastTheAddressSpaceThrowsAndLeavesTheArray) {
    MappedArray<std::uint64_t> array;
    array.push_back(7);
    for (const std::size_t count : {SIZE_MAX / 8 + 2, SIZE_MAX / 4, SIZE_MAX}) {
        EXPECT_THROW(array.Reserve(count), std::bad_alloc) << count;
        EXPECT_THROW(array.Resize(count), std::bad_alloc) << count;
    }
    ASSERT_EQ(array.size(), 1u);
    EXPECT_EQ(array[0], 7u);
}

// Received text fills nearly all the memory a limit leaves, not only what doubling reaches;
// the delivery that no longer fits fails and leaves the text as it was.
TEST(LineStore, ReceivingFillsNearlyAllOfALimit) {
    constexpr std::size_t kLimit = 64 << 20;
    struct Row {
        const char* name;
        std::size_t lineLength; // 0: one endless line
    } rows[] = {{"lines of 1000 bytes", 1000}, {"lines of 200 bytes", 200}, {"one endless line", 0}};
    for (const Row& row : rows) {
        LineStore store;
        const GrowthLimit limit(kLimit);
        const std::string chunk(row.lineLength ? row.lineLength : 64 << 10, 'f');
        std::size_t deliveries = 0;
        try {
            for (;; ++deliveries) {
                if (row.lineLength || deliveries == 0)
                    store.AppendLine(chunk);
                else
                    store.ExtendLastLine(chunk);
            }
        } catch (const std::bad_alloc&) {
        }
        // The store's own line index costs 8 bytes a line; the text takes the rest.
        const double share = static_cast<double>(store.ByteCount() + 8 * store.LineCount()) / kLimit;
        EXPECT_GE(share, 0.9) << row.name;
        EXPECT_EQ(store.ByteCount(), deliveries * chunk.size()) << row.name;
        EXPECT_EQ(store.LineCount(), row.lineLength ? deliveries : 1) << row.name;
        for (std::size_t i : {std::size_t{0}, store.LineCount() - 1})
            EXPECT_EQ(store.Line(i).find_first_not_of('f'), std::string_view::npos) << row.name;
    }
}

// Each change that needs more memory than the store has mapped fails as a whole: the text
// reads exactly as before, and the same change works once memory is there again.
TEST(LineStore, FailedGrowthLeavesTheTextAsItWas) {
    const std::string big(1 << 20, 'z');
    const std::string breaks(100000, '\n');
    const auto asReceived = [](LineStore&) {};
    const auto fillStarts = [](LineStore& s) {
        while (s.LineCount() % 8192)
            s.AppendLine({});
    };
    const auto cleared = [](LineStore& s) { s.Clear(); };
    const auto editedNearStart = [](LineStore& s) { s.Insert({10, 0}, "a"); };
    struct Row {
        const char* name;
        std::function<void(LineStore&)> prepare, change;
    } rows[] = {
        {"append a long line", asReceived, [&](LineStore& s) { s.AppendLine(big); }},
        {"extend the last line", asReceived, [&](LineStore& s) { s.ExtendLastLine(big); }},
        {"append past the starts", fillStarts, [](LineStore& s) { s.AppendLine("x"); }},
        {"insert in the middle", asReceived,
         [&](LineStore& s) {
             s.Insert({5000, 3}, big);
         }},
        {"insert line breaks", asReceived,
         [&](LineStore& s) {
             s.Insert({5000, 3}, breaks);
         }},
        {"insert into an empty store", cleared, [&](LineStore& s) { s.Insert({}, big); }},
        {"erase across lines far back", asReceived,
         [](LineStore& s) {
             s.Erase({10, 2}, {20, 1});
         }},
        {"type more than the gap holds, far back", editedNearStart,
         [&](LineStore& s) {
             s.Insert({10, 1}, big);
         }},
        {"receive behind the edit line", editedNearStart, [&](LineStore& s) { s.AppendLine(big); }},
        {"move the edit line back a slice", asReceived,
         [](LineStore& s) { EXPECT_FALSE(s.MoveEditLineToward(10, 1000)); }},
    };
    for (const Row& row : rows) {
        LineStore store, twin;
        for (LineStore* s : {&store, &twin}) {
            Fill(*s, Sample());
            row.prepare(*s);
        }
        const std::vector<std::string> before = Lines(store);
        {
            GrowthLimit noGrowth;
            EXPECT_THROW(row.change(store), std::bad_alloc) << row.name;
        }
        EXPECT_EQ(Lines(store), before) << row.name;
        row.change(store);
        row.change(twin);
        EXPECT_EQ(Lines(store), Lines(twin)) << row.name;
    }
}

} // namespace
} // namespace tamsel
