// SPDX-License-Identifier: GPL-3.0-or-later
#include "prefs/Preferences.h"

#include "support/TempFolder.h"

#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <stdexcept>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace tamsel {
namespace {

using test::ReadFile;
using test::TempFolder;
using test::WriteFile;

// Runs Preferences against real files in temporary folders: which path it chooses, what it makes
// of absent, damaged or unreadable files, and what Set writes back. Heard gathers the warnings
// through the callback from Sink, so a test can check their text and also that a second failure
// adds none. The callback keeps a pointer to its Heard, which must therefore outlive the
// Preferences that holds it. Set saves at once, and a value that could not be saved can still be
// read from the same object.
struct Heard {
    std::vector<std::string> warnings;
    Preferences::Warn Sink() {
        return [this](const std::string& w) { warnings.push_back(w); };
    }
};

// Root passes permission checks, so tests that need a refused read or write are skipped for it.
// File access goes by the effective user id, not the real one.
bool RunningAsRoot() {
    return ::geteuid() == 0;
}

TEST(Preferences, DefaultPathFollowsXdgConfigHomeThenHome) {
    struct Case {
        const char* xdg;
        const char* home;
        std::string expected;
    };
    // An empty or relative XDG_CONFIG_HOME counts as unset and HOME decides. With neither variable
    // the path is empty.
    const std::vector<Case> cases = {
        {"/x/config", "/home/me", "/x/config/tamsel/preferences"},
        {nullptr, "/home/me", "/home/me/.config/tamsel/preferences"},
        {"", "/home/me", "/home/me/.config/tamsel/preferences"},
        {"relative/dir", "/home/me", "/home/me/.config/tamsel/preferences"},
        {nullptr, nullptr, ""},
    };
    // The values are copied because the pointer from getenv may no longer hold once setenv changes
    // the variable.
    const std::string xdg = std::getenv("XDG_CONFIG_HOME") ? std::getenv("XDG_CONFIG_HOME") : "";
    const std::string home = std::getenv("HOME") ? std::getenv("HOME") : "";
    for (const Case& c : cases) {
        // A null entry removes the variable, which is a different case from setting it to an empty
        // text.
        c.xdg ? ::setenv("XDG_CONFIG_HOME", c.xdg, 1) : ::unsetenv("XDG_CONFIG_HOME");
        c.home ? ::setenv("HOME", c.home, 1) : ::unsetenv("HOME");
        EXPECT_EQ(Preferences::DefaultPath(), c.expected) << (c.xdg ? c.xdg : "(unset)");
    }
    ::setenv("XDG_CONFIG_HOME", xdg.c_str(), 1);
    ::setenv("HOME", home.c_str(), 1);
}

TEST(Preferences, AbsentFileGivesDefaultsWithoutAWarning) {
    TempFolder folder;
    Heard heard;
    const Preferences prefs(folder.File("tamsel/preferences"), heard.Sink());
    EXPECT_EQ(prefs.Get("view", "latin1"), "latin1");
    // Asking with both fallbacks shows that the answer comes from the fallback and is not a fixed
    // one.
    EXPECT_TRUE(prefs.GetBool("colours", true));
    EXPECT_FALSE(prefs.GetBool("colours", false));
    EXPECT_TRUE(heard.warnings.empty());
    EXPECT_FALSE(std::filesystem::exists(folder.File("tamsel"))) << "reading creates nothing";
}

TEST(Preferences, SetWritesTheFileAndTheNextRunReadsIt) {
    TempFolder folder;
    // None of the three folders exists yet, so the first Set has to create them.
    const std::string path = folder.File("a/b/tamsel/preferences");
    {
        Preferences prefs(path);
        prefs.Set("view", "utf8");
        prefs.SetBool("colours", false);
    }
    // The lines are ordered by name, not by the order of the calls: view was set first but comes
    // second.
    EXPECT_EQ(ReadFile(path), "colours=off\nview=utf8\n");
    const Preferences again(path);
    EXPECT_EQ(again.Get("view", "latin1"), "utf8");
    EXPECT_FALSE(again.GetBool("colours", true));
    // Only the file itself is left: the temporary file was renamed over it.
    std::size_t files = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(folder.File("a/b/tamsel")))
        ++files;
    EXPECT_EQ(files, 1u);
}

TEST(Preferences, ReadsATableOfLines) {
    struct Case {
        std::string file;
        std::string name;
        std::string expected; // "-" for the fallback
        bool warned;
    };
    // Bad lines include one ending in CR LF, whose CR is not dropped, and one of control bytes,
    // which needs its length given because it starts with a NUL.
    const std::vector<Case> cases = {
        {"view=hex\n", "view", "hex", false},
        {"view=hex", "view", "hex", false}, // no final line end
        {"# comment\n\nview=hex\n", "view", "hex", false},
        {"view=\n", "view", "", false},                   // an empty value is a value
        {"view=a=b\n", "view", "a=b", false},             // the first '=' splits
        {"view=hex\nview=utf8\n", "view", "utf8", false}, // the last one wins
        {"garbage\nview=hex\n", "view", "hex", true},     // a bad line costs only itself
        {"bad name=1\n", "bad name", "-", true},
        {"view=hex\r\n", "view", "-", true},
        {std::string("\0\1\2\xff", 4), "view", "-", true},
    };
    for (const Case& c : cases) {
        TempFolder folder;
        WriteFile(folder.File("preferences"), c.file);
        Heard heard;
        const Preferences prefs(folder.File("preferences"), heard.Sink());
        EXPECT_EQ(prefs.Get(c.name, "-"), c.expected) << c.file;
        EXPECT_EQ(heard.warnings.size(), c.warned ? 1u : 0u) << c.file;
    }
}

TEST(Preferences, GetChoiceAndGetBoolFallBackOnAnUnknownValue) {
    // An empty path, as DefaultPath gives it without any variable, still lets values be set and
    // read.
    Preferences prefs("");
    prefs.Set("view", "ebcdic");
    prefs.Set("colours", "maybe");
    // Set takes any value here; the check against the allowed list happens on reading, so the
    // unknown one gives the fallback.
    EXPECT_EQ(prefs.GetChoice("view", {"latin1", "utf8", "hex"}, "latin1"), "latin1");
    EXPECT_TRUE(prefs.GetBool("colours", true));
    prefs.Set("view", "hex");
    EXPECT_EQ(prefs.GetChoice("view", {"latin1", "utf8", "hex"}, "latin1"), "hex");
}

TEST(Preferences, ADamagedFileIsKeptAsBadBeforeANewOneIsWritten) {
    TempFolder folder;
    const std::string path = folder.File("preferences");
    const std::string damaged = "view=utf8\n\x01\x02 not a line\n";
    WriteFile(path, damaged);
    Heard heard;
    Preferences prefs(path, heard.Sink());
    ASSERT_EQ(heard.warnings.size(), 1u);
    EXPECT_NE(heard.warnings[0].find(path + " is damaged at line 2"), std::string::npos) << heard.warnings[0];
    EXPECT_NE(heard.warnings[0].find(path + ".bad"), std::string::npos);
    EXPECT_EQ(prefs.Get("view", "latin1"), "utf8");
    EXPECT_EQ(ReadFile(path), damaged) << "reading changes nothing";
    // The first save moves the damaged file aside and writes a new one, which keeps view from the
    // good first line.
    prefs.Set("colours", "on");
    EXPECT_EQ(ReadFile(path + ".bad"), damaged);
    EXPECT_EQ(ReadFile(path), "colours=on\nview=utf8\n");
    // The file in place is now a sound one. Moving it aside again would overwrite the damaged copy
    // kept for the user.
    prefs.Set("colours", "off");
    EXPECT_EQ(ReadFile(path + ".bad"), damaged) << "moved aside once only";
    EXPECT_EQ(heard.warnings.size(), 1u);
}

TEST(Preferences, AnOversizedFileCountsAsDamaged) {
    TempFolder folder;
    WriteFile(folder.File("preferences"), "view=hex\n" + std::string(100 * 1024, 'x'));
    Heard heard;
    const Preferences prefs(folder.File("preferences"), heard.Sink());
    EXPECT_EQ(heard.warnings.size(), 1u);
    // The good first line still counts, although the file as a whole brings a warning.
    EXPECT_EQ(prefs.Get("view", "latin1"), "hex");
}

TEST(Preferences, AnUnreadableFileGivesDefaultsAndOneWarning) {
    if (RunningAsRoot()) GTEST_SKIP() << "root reads any file";
    TempFolder folder;
    const std::string path = folder.File("preferences");
    WriteFile(path, "view=hex\n");
    ::chmod(path.c_str(), 0);
    Heard heard;
    const Preferences prefs(path, heard.Sink());
    EXPECT_EQ(prefs.Get("view", "latin1"), "latin1");
    ASSERT_EQ(heard.warnings.size(), 1u);
    // Error 13 is EACCES on Linux.
    EXPECT_NE(heard.warnings[0].find("Permission denied (error 13)"), std::string::npos) << heard.warnings[0];
}

TEST(Preferences, AnUnwritableFolderKeepsValuesForTheRunAndWarnsOnce) {
    if (RunningAsRoot()) GTEST_SKIP() << "root writes anywhere";
    TempFolder folder;
    const std::string path = folder.File("locked/preferences");
    std::filesystem::create_directory(folder.File("locked"));
    // The file must be written before the folder loses its write permission. Saving makes a
    // temporary file beside it and renames that, so the folder's permission decides, not the
    // file's.
    WriteFile(path, "view=hex\n");
    ::chmod(folder.File("locked").c_str(), 0500);
    Heard heard;
    Preferences prefs(path, heard.Sink());
    prefs.Set("view", "utf8");
    prefs.Set("colours", "on");
    EXPECT_EQ(prefs.Get("view", "latin1"), "utf8");
    // Both calls to Set fail to save, but only the first one warns.
    ASSERT_EQ(heard.warnings.size(), 1u);
    EXPECT_NE(heard.warnings[0].find("Could not save the preferences to " + path), std::string::npos);
    EXPECT_NE(heard.warnings[0].find("(error 13)"), std::string::npos) << heard.warnings[0];
    ::chmod(folder.File("locked").c_str(), 0700);
    EXPECT_EQ(ReadFile(path), "view=hex\n") << "the old file is untouched";
}

// These two work for root too, where permissions stop nothing.
TEST(Preferences, AFolderWhereTheFileShouldBeGivesDefaultsAndOneWarning) {
    TempFolder folder;
    std::filesystem::create_directory(folder.File("preferences"));
    Heard heard;
    Preferences prefs(folder.File("preferences"), heard.Sink());
    EXPECT_EQ(prefs.Get("view", "latin1"), "latin1");
    ASSERT_EQ(heard.warnings.size(), 1u);
    EXPECT_NE(heard.warnings[0].find("Could not read the preferences file"), std::string::npos);
    // Error 21 is EISDIR on Linux: the path exists but is a folder.
    EXPECT_NE(heard.warnings[0].find("(error 21)"), std::string::npos) << heard.warnings[0];
    prefs.Set("view", "hex");
    // The folder stays in place, so this value is not saved either, yet the warning about reading
    // remains the only one.
    EXPECT_EQ(heard.warnings.size(), 1u) << "one warning in a run";
    EXPECT_EQ(prefs.Get("view", "latin1"), "hex");
    EXPECT_TRUE(std::filesystem::is_directory(folder.File("preferences")));
}

TEST(Preferences, AFileWhereTheFolderShouldBeIsReportedOnWrite) {
    TempFolder folder;
    // A plain file takes the place of a parent folder. Reading treats that like an absent file,
    // and only the save reports it, with error 20, ENOTDIR on Linux.
    WriteFile(folder.File("tamsel"), "kept");
    Heard heard;
    Preferences prefs(folder.File("tamsel/sub/preferences"), heard.Sink());
    EXPECT_TRUE(heard.warnings.empty()) << "no folder reads as no file";
    prefs.Set("view", "hex");
    ASSERT_EQ(heard.warnings.size(), 1u);
    EXPECT_NE(heard.warnings[0].find("Could not save the preferences to"), std::string::npos);
    EXPECT_NE(heard.warnings[0].find("(error 20)"), std::string::npos) << heard.warnings[0];
    EXPECT_EQ(prefs.Get("view", "latin1"), "hex");
    EXPECT_EQ(ReadFile(folder.File("tamsel")), "kept");
}

TEST(Preferences, BadNamesAndValuesAreRefused) {
    Preferences prefs("");
    // A name with '=' would be split at the wrong place when read back, and a line end in a value
    // would start a new line in the file.
    for (const char* name : {"", "a b", "a=b", "ä"})
        EXPECT_THROW(prefs.Set(name, "x"), std::invalid_argument) << name;
    for (const char* value : {"a\nb", "a\rb"})
        EXPECT_THROW(prefs.Set("name", value), std::invalid_argument);
    // A value may hold '=' and '#', since the first '=' ends the name and the rest is taken as it
    // is.
    EXPECT_NO_THROW(prefs.Set("pane.view-2_x", "any text: ü / = #"));
}

} // namespace
} // namespace tamsel
