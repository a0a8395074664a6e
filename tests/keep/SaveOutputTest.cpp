// SPDX-License-Identifier: GPL-3.0-or-later
#include "keep/SaveOutput.h"
#include "keep/FileError.h"
#include "support/FileSizeLimit.h"
#include "support/FillStore.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace tamsel {
namespace {

using test::FileSizeLimit;
using test::Fill;
using test::ReadFile;
using test::TempFolder;
using test::WriteFile;

// Every byte value a line can hold (all but LF), starting at `first`.
std::string EveryByteButLf(int first) {
    std::string bytes;
    // The values wrap round: with first at 128 they run from 128 to 255 and then from 0 to 127,
    // leaving out 10, which makes 255 bytes.
    for (int i = 0; i < 256; ++i)
        if (const char c = static_cast<char>((first + i) % 256); c != '\n') bytes += c;
    return bytes;
}

// Builds the expected file contents in one pass, with no budget or steps, for comparison with what
// SaveOutput wrote.
std::string Joined(const std::vector<std::string>& lines, const SaveOutput::LinePrefix& prefix = {}) {
    std::string out;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        // Only an empty last line goes without its prefix. {"a", "", "b", ""} with "[i] " gives
        // "[0] a", "[1] " and "[2] b", each ended by LF, and then nothing.
        const bool emptyLast = i + 1 == lines.size() && lines[i].empty();
        out += (prefix && !emptyLast ? prefix(i) : "") + lines[i] + (i + 1 < lines.size() ? "\n" : "");
    }
    return out;
}

// A directory is listed in no fixed order, so the result suits comparison with a single name, as
// the tests here use it.
std::vector<std::string> Entries(const TempFolder& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder.path()))
        names.push_back(entry.path().filename().string());
    return names;
}

struct ExactCase {
    const char* name;
    std::vector<std::string> lines;
    std::size_t budget; // bytes per slice
    bool prefixed;
};

class SaveWritesTheBytesAsStored : public testing::TestWithParam<ExactCase> {};

// Shows the full course of a save: Step until it returns false, then Commit, and only then look at
// the file.
TEST_P(SaveWritesTheBytesAsStored, LfBetweenLinesNothingElse) {
    const ExactCase& c = GetParam();
    LineStore store;
    Fill(store, c.lines);
    // The same prefix goes to SaveOutput and to Joined, so the written and the expected text
    // follow one rule.
    const SaveOutput::LinePrefix prefix =
        c.prefixed ? SaveOutput::LinePrefix([](std::size_t i) { return "[" + std::to_string(i) + "] "; })
                   : SaveOutput::LinePrefix();
    TempFolder folder;
    const std::string path = folder.File("out.txt");
    SaveOutput save(store, path, prefix);
    while (save.Step(c.budget)) {
    }
    // Progress must reach 1 before Commit, even for empty_store, where there is no text to measure
    // against.
    EXPECT_DOUBLE_EQ(save.Progress(), 1.0);
    save.Commit();
    EXPECT_EQ(ReadFile(path), Joined(c.lines, prefix));
    EXPECT_EQ(Entries(folder), std::vector<std::string>{"out.txt"}); // no temporary file left
}

// The budget of 7 in small_slices cuts inside lines: 5000 bytes alone need over 700 steps. The
// prefix rows put empty lines both in the middle and at the end, because the two are treated
// differently.
INSTANTIATE_TEST_SUITE_P(
    Stores, SaveWritesTheBytesAsStored,
    testing::Values(
        ExactCase{"empty_store", {}, SaveOutput::kSlice, false},
        ExactCase{"one_empty_line", {""}, SaveOutput::kSlice, false},
        ExactCase{"open_line_empty", {"a", "b", ""}, SaveOutput::kSlice, false},
        ExactCase{"every_byte_value",
                  {EveryByteButLf(0), EveryByteButLf(128), std::string(1, '\r'), std::string(1, '\0')},
                  SaveOutput::kSlice,
                  false},
        ExactCase{"long_wrapped_lines",
                  {std::string(100'000, 'x'), EveryByteButLf(7), std::string(3 << 20, '\xff'), "tail"},
                  SaveOutput::kSlice,
                  false},
        ExactCase{"small_slices", {EveryByteButLf(1), "", "abc", std::string(5000, 'q')}, 7, false},
        ExactCase{"with_prefix", {"first", "", EveryByteButLf(3), std::string(2 << 20, 'z')}, 64, true},
        ExactCase{"prefix_not_on_the_empty_open_line", {"a", "", "b", ""}, SaveOutput::kSlice, true},
        ExactCase{"prefix_not_on_an_empty_store", {""}, SaveOutput::kSlice, true}),
    [](const auto& row) { return std::string(row.param.name); });

// A line far longer than a step's budget is written over many steps, each about the budget,
// with and without a prefix, and between shorter lines.
TEST(SaveOutput, ALongLineIsWrittenInSlicesOfTheBudget) {
    const std::size_t budget = 4 << 20;
    const std::string longLine(64 << 20, 'L');
    struct Row {
        std::vector<std::string> lines;
        bool prefixed;
        // 64 MiB in steps of 4 MiB makes 16. The prefixed row expects 16 as well, so the three
        // bytes of "0: " do not count against the budget. In the last row the short lines and line
        // breaks add 10 bytes, which need one step more.
        int steps;
    } rows[] = {
        {{longLine}, false, 16},
        {{longLine}, true, 16},
        {{"head", longLine, "tail"}, false, 17}, // the budget's first bytes go to "head\n"
    };
    const SaveOutput::LinePrefix prefix = [](std::size_t i) { return std::to_string(i) + ": "; };
    for (const Row& row : rows) {
        LineStore store;
        Fill(store, row.lines);
        TempFolder folder;
        const std::string path = folder.File("long.txt");
        SaveOutput save(store, path, row.prefixed ? prefix : SaveOutput::LinePrefix());
        int steps = 0;
        // Progress() is a share of the whole text, so its growth since this value, times the
        // store's byte count, gives the bytes one step wrote.
        double before = 0;
        // Written so that the step returning false is counted too. The step that writes the last
        // bytes has to return false itself, or the count would be one too high.
        for (bool more = true; more;) {
            more = save.Step(budget);
            ++steps;
            // No step writes more than the budget of the text, however long the line.
            EXPECT_LE((save.Progress() - before) * static_cast<double>(store.ByteCount()), budget);
            before = save.Progress();
        }
        EXPECT_EQ(steps, row.steps);
        save.Commit();
        EXPECT_EQ(ReadFile(path), Joined(row.lines, row.prefixed ? prefix : SaveOutput::LinePrefix()));
    }
}

TEST(SaveOutput, EachLineAsItsLineTextGivesIt) {
    LineStore store;
    Fill(store, {"ab", "", std::string(3 << 20, 'c'), "d"});
    TempFolder folder;
    SaveOutput save(store, folder.File("out"), [](std::size_t i) { return std::to_string(i) + ":"; });
    save.SetLineText([](std::string& out, std::string_view line) { out.append(line).append("<>"); });
    while (save.Step(5)) {
    }
    save.Commit();
    // "<>" must appear once, at the very end of the 3 MiB line, although each step has a budget of
    // only 5 bytes.
    EXPECT_EQ(ReadFile(folder.File("out")), "0:ab<>\n1:<>\n2:" + std::string(3 << 20, 'c') + "<>\n3:d<>");
}

TEST(SaveOutput, TextReceivedDuringTheSaveIsLeftOut) {
    LineStore store;
    Fill(store, {"one", "two", "thr"});
    TempFolder folder;
    SaveOutput save(store, folder.File("out"));
    // One small step gets the save under way, so the two changes below hit it in the middle.
    save.Step(1);
    store.ExtendLastLine("ee");
    store.AppendLine("four");
    while (save.Step(1)) {
    }
    save.Commit();
    // Both the line count and the length of the last line must be held fixed: neither "ee" nor
    // "four" appears, nor the LF that would now follow "thr".
    EXPECT_EQ(ReadFile(folder.File("out")), "one\ntwo\nthr");
}

TEST(SaveOutput, ReplacingKeepsTheOldFilesModeANewFileGetsTheUsualOne) {
    LineStore store;
    Fill(store, {"x"});
    TempFolder folder;
    const std::string old = folder.File("old"), fresh = folder.File("new");
    WriteFile(old, "before");
    ::chmod(old.c_str(), 0640);
    ASSERT_TRUE(SaveLines(store, old));
    ASSERT_TRUE(SaveLines(store, fresh));
    struct stat st {};
    ::stat(old.c_str(), &st);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    // umask can only be read by setting it, so it is set to 0 and put back at once.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    ::stat(fresh.c_str(), &st);
    // With a mask of 022, for example, a new file gets 0644.
    EXPECT_EQ(st.st_mode & 07777, 0666u & ~mask);
    EXPECT_EQ(ReadFile(old), "x");
}

TEST(SaveOutput, AFailedWriteLeavesTheExistingFileAndNamesFileAndReason) {
    LineStore store;
    Fill(store, {std::string(1 << 20, 'n'), "more"});
    TempFolder folder;
    const std::string path = folder.File("keep.txt");
    WriteFile(path, "the old contents");
    try {
        // The text is over 1 MiB, so the write fails partway with EFBIG. The limit's scope is the
        // try block, so it has ended before the checks below.
        FileSizeLimit limit(64 * 1024);
        SaveLines(store, path);
        FAIL() << "the save did not fail";
    } catch (const FileError& e) {
        EXPECT_EQ(e.Errno(), EFBIG);
        // The error names the file the caller asked for, not a temporary one.
        EXPECT_EQ(e.Path(), path);
        EXPECT_EQ(std::string(e.what()), "Could not save " + path + ": File too large (error 27)");
    }
    EXPECT_EQ(ReadFile(path), "the old contents");
    EXPECT_EQ(Entries(folder), std::vector<std::string>{"keep.txt"});
}

TEST(SaveOutput, ANameOfNearlyTheLongestLengthIsSavedToo) {
    LineStore store;
    Fill(store, {"long"});
    TempFolder folder;
    const std::string name(250, 'n'); // the temporary name beside it would pass the 255 bytes allowed
    // An old file is there first, so the replacing is tested at this length and not just the
    // creating.
    WriteFile(folder.File(name), "old");
    ASSERT_TRUE(SaveLines(store, folder.File(name)));
    EXPECT_EQ(ReadFile(folder.File(name)), "long");
    EXPECT_EQ(Entries(folder), std::vector<std::string>{name});
}

TEST(SaveOutput, AMissingFolderIsReportedWithTheFile) {
    LineStore store;
    Fill(store, {"x"});
    TempFolder folder;
    // The folder "gone" is never created, which makes the save fail with ENOENT.
    const std::string path = folder.File("gone/out.txt");
    try {
        SaveLines(store, path);
        FAIL() << "the save did not fail";
    } catch (const FileError& e) {
        EXPECT_EQ(e.Errno(), ENOENT);
        EXPECT_EQ(std::string(e.what()), "Could not save " + path + ": No such file or directory (error 2)");
    }
}

TEST(SaveOutput, AReadOnlyFolderRefusesTheSaveAndKeepsTheFile) {
    if (::geteuid() == 0) GTEST_SKIP() << "root writes into read-only folders";
    LineStore store;
    Fill(store, {"new"});
    TempFolder folder;
    const std::string path = folder.File("keep.txt");
    WriteFile(path, "old");
    ::chmod(folder.path().c_str(), 0555);
    try {
        SaveLines(store, path);
        FAIL() << "the save did not fail";
    } catch (const FileError& e) {
        // Mode 0555 forbids new entries in the folder, while keep.txt itself may still be
        // writable. The save has to fail here and not fall back to writing over the old file.
        EXPECT_EQ(e.Errno(), EACCES);
    }
    EXPECT_EQ(ReadFile(path), "old");
}

TEST(SaveOutput, CancellingLeavesTheExistingFileAndNoTemporary) {
    LineStore store;
    // Four lines of a full slice each leave text to write after the first progress report.
    for (int i = 0; i < 4; ++i)
        store.AppendLine(std::string(SaveOutput::kSlice, 'c'));
    TempFolder folder;
    const std::string path = folder.File("keep.txt");
    WriteFile(path, "old");
    std::atomic<bool> cancel{false};
    SaveOptions options;
    options.cancel = &cancel;
    // Cancelling from the progress callback stops the save at a fixed point, without a second
    // thread or any timing.
    options.progress = [&](double) { cancel = true; };
    // A cancelled save returns false and does not throw.
    EXPECT_FALSE(SaveLines(store, path, options));
    EXPECT_EQ(ReadFile(path), "old");
    EXPECT_EQ(Entries(folder), std::vector<std::string>{"keep.txt"});
}

} // namespace
} // namespace tamsel
