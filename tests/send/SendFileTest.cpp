// SPDX-License-Identifier: GPL-3.0-or-later
#include "send/SendFile.h"
#include "support/ByteValues.h"
#include "support/TempFolder.h"

#include <fstream>
#include <gtest/gtest.h>
#include <stdexcept>
#include <sys/stat.h>

namespace tamsel {
namespace {

// Puts files on disk and reads them with ReadFileToSend, which returns the bytes unchanged or
// throws a std::runtime_error whose text is a sentence for the user.
TEST(SendFile, TheFilesBytesComeExactly) {
    test::TempFolder folder;
    const std::string path = folder.File("blob.bin");
    // The mix of CR and LF in the middle would show any translation of line ends.
    const std::string all = test::AllByteValues() + "\r\n\n\r" + test::AllByteValues();
    // The unnamed stream closes at the end of the statement, so the bytes are written before the
    // read.
    std::ofstream(path, std::ios::binary) << all;
    EXPECT_EQ(ReadFileToSend(path), all);
    std::ofstream(folder.File("empty")); // an empty file sends nothing, and is no error
    EXPECT_EQ(ReadFileToSend(folder.File("empty")), "");
}

TEST(SendFile, WhatIsNoRegularFileIsRefusedWithAPlainSentence) {
    test::TempFolder folder;
    // Nothing writes to this FIFO, so an ordinary blocking open for reading would wait forever
    // instead of refusing it.
    ASSERT_EQ(::mkfifo(folder.File("fifo").c_str(), 0600), 0);
    const struct {
        std::string path;
        const char* why;
    } rows[] = {
        {folder.File("missing"), "there is no such file"},
        {folder.path().string(), "it is a folder, not a file"},
        {folder.File("fifo"), "it is a FIFO (a pipe), whose end can't be known"},
        {"/dev/null", "it is not a regular file"},
    };
    for (const auto& row : rows) {
        try {
            ReadFileToSend(row.path);
            ADD_FAILURE() << row.path << " read";
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(e.what(), "Could not send " + row.path + ": " + row.why);
        }
    }
}

} // namespace
} // namespace tamsel
