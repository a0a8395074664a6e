/*
 * Checks that a ReceiveLog writes received bytes to its file unchanged, appends to what is there,
 * and reports failures with the file's name. Most tests append to a log in a temporary folder and
 * compare the file's content; one feeds the log from a TComPort joined to a pseudo-terminal. A
 * file is compared in full only after the log is destroyed or the expected size has been reached,
 * because appended bytes need not be on disk at once.
 */
#include "ReceiveLog.h"
#include "ComPort.h"
#include "support/Pty.h"
#include "support/TaskQueue.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>
#include <memory>
#include <sys/stat.h>
#include <thread>

using namespace std::chrono_literals;

namespace tamsel {
namespace {

using test::ReadFile;
using test::TempFolder;
using test::WriteFile;

// The counter is an int because an unsigned char would wrap from 255 to 0 and the loop would not
// end.
std::string AllByteValues() {
    std::string bytes;
    for (int b = 0; b < 256; ++b)
        bytes += static_cast<char>(b);
    return bytes;
}

// A file that cannot be examined counts as size 0, so a polling loop simply goes on waiting.
std::uintmax_t SizeOf(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? static_cast<std::uintmax_t>(st.st_size) : 0;
}

TEST(ReceiveLog, AppendsTheBytesAsTheyCameAcrossOpenAndClose) {
    TempFolder folder;
    const std::string path = folder.File("rx.log");
    WriteFile(path, "kept\n");
    {
        // The inner scopes destroy each log before the file is opened again or read, and the
        // second log must add to the file, not truncate it.
        ReceiveLog log(path, {});
        log.Append("a\r\nb");
        log.Append("\r");
        log.Append(AllByteValues());
    }
    {
        ReceiveLog log(path, {});
        log.Append("again\r\n");
    }
    EXPECT_EQ(ReadFile(path), "kept\na\r\nb\r" + AllByteValues() + "again\r\n");
}

TEST(ReceiveLog, BytesReachTheFileWhileTheLogStaysOpen) {
    TempFolder folder;
    const std::string path = folder.File("rx.log");
    ReceiveLog log(path, {}, 10ms);
    log.Append("still open\r");
    // "still open\r" is 11 bytes, CR included.
    while (SizeOf(path) < 11) // the ctest time limit catches a writer that never flushes
        std::this_thread::sleep_for(5ms);
    EXPECT_EQ(ReadFile(path), "still open\r");
}

TEST(ReceiveLog, LogsWhatTheDeviceSentUntilItHangsUp) {
    TempFolder folder;
    const std::string path = folder.File("rx.log");
    test::TaskQueue gui;
    test::Pty device;
    TComPort port(gui.Dispatcher());
    auto log = std::make_unique<ReceiveLog>(path, ReceiveLog::FailureHandler{});
    std::string received;
    bool lost = false;
    port.SetPort(device.path());
    // Each chunk goes both to the log and to received, so the test can tell from the size when all
    // 278 bytes, 22 of text and 256 byte values, have passed through.
    port.OnRxChar = [&](int count) {
        const std::string chunk = port.Read(static_cast<std::size_t>(count));
        log->Append(chunk);
        received += chunk;
    };
    port.OnLinkLost = [&](std::exception_ptr) { lost = true; };
    port.Open();
    const std::string sent = "23.5\r\nCR only\rLF only\n" + AllByteValues();
    device.Write(sent);
    ASSERT_TRUE(gui.RunUntil([&] { return received.size() == sent.size(); }));
    // Closing the master side is the hang-up that makes the port call OnLinkLost.
    device.CloseMaster();
    ASSERT_TRUE(gui.RunUntil([&] { return lost; }));
    EXPECT_FALSE(log->Failed());
    // The port closes before the log goes, because OnRxChar dereferences log.
    port.Close();
    log.reset();
    EXPECT_EQ(ReadFile(path), sent);
}

TEST(ReceiveLog, AFailedWriteIsReportedOnceAndLoggingStops) {
    // The handler writes to these by reference, so they are declared outside the log's scope and
    // outlive it. The counter is atomic in case the handler runs on another thread.
    std::atomic<int> failures{0};
    std::string message;
    int error = 0;
    {
        // On Linux, writes to /dev/full fail with ENOSPC, so opening succeeds and the error comes
        // only when bytes are written.
        ReceiveLog log(
            "/dev/full",
            [&](const FileError& e) {
                message = e.what();
                error = e.Errno();
                ++failures;
            },
            10ms);
        log.Append("first");
        while (!log.Failed())
            std::this_thread::sleep_for(5ms);
        // Appends after the failure must neither throw nor cause a second report.
        for (int i = 0; i < 5; ++i)
            log.Append("dropped");
    }
    EXPECT_EQ(failures.load(), 1);
    EXPECT_EQ(error, ENOSPC);
    EXPECT_EQ(message, "Could not write the log file /dev/full: No space left on device (error 28)");
}

// Failures to open are thrown by the constructor and don't go through the handler, which is empty
// here. The missing folder gives ENOENT; a FIFO without a reader gives ENXIO when opened for
// writing without blocking.
TEST(ReceiveLog, AFileThatCannotBeOpenedIsReportedWithItsName) {
    TempFolder folder;
    ::mkfifo(folder.File("fifo").c_str(), 0600);
    const struct {
        const char* name;
        int error;
        const char* reason;
    } rows[] = {
        {"gone/rx.log", ENOENT, "No such file or directory (error 2)"},
        {"fifo", ENXIO, "No such device or address (error 6)"}, // nobody reads it: no hang
    };
    for (const auto& row : rows) {
        const std::string path = folder.File(row.name);
        try {
            ReceiveLog log(path, {});
            // ADD_FAILURE records the failure and goes on, so the other row is still tried.
            ADD_FAILURE() << row.name << ": the log opened";
        } catch (const FileError& e) {
            EXPECT_EQ(e.Errno(), row.error);
            EXPECT_EQ(std::string(e.what()), "Could not open the log file " + path + ": " + row.reason);
        }
    }
}

} // namespace
} // namespace tamsel
