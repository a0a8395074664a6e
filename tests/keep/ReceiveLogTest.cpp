// SPDX-License-Identifier: GPL-3.0-or-later
#include "keep/ReceiveLog.h"
#include "link/ComPort.h"
#include "support/ByteValues.h"
#include "support/Pty.h"
#include "support/TaskQueue.h"
#include "support/TempFolder.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <memory>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using namespace std::chrono_literals;

namespace tamsel {
namespace {

using test::AllByteValues;
using test::ReadFile;
using test::TempFolder;
using test::WriteFile;

// Runs ReceiveLog against plain files, a pseudo-terminal, /dev/full and FIFOs, and checks both the
// bytes that land and how trouble is reported. A file that cannot be opened makes the constructor
// throw FileError; a write that fails later goes to the handler given to the constructor, which
// runs on the writer thread. The tests therefore poll Failed() or the file size while the log is
// open, and read what a handler stored only after the log's scope has ended. StalledFifo supplies
// a reader that takes nothing until asked, and Failures collects the reports.
std::uintmax_t SizeOf(const std::string& path) {
    struct stat st {};
    // A failed stat counts as size 0, so a caller that polls for growth simply goes on waiting.
    return ::stat(path.c_str(), &st) == 0 ? static_cast<std::uintmax_t>(st.st_size) : 0;
}

TEST(ReceiveLog, AppendsTheBytesAsTheyCameAcrossOpenAndClose) {
    TempFolder folder;
    const std::string path = folder.File("rx.log");
    WriteFile(path, "kept\n");
    {
        // Each log closes at the end of its scope, so the second one has to append behind what the
        // first one left.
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
    // The log is still in scope, so these bytes cannot come from its destructor. 11 is the length
    // of the text: ten characters and the CR.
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
    // Held by pointer so that the log can be closed before the file is read, while the port still
    // exists.
    auto log = std::make_unique<ReceiveLog>(path, ReceiveLog::FailureHandler{});
    std::string received;
    bool lost = false;
    port.SetPort(device.path());
    port.OnRxChar = [&](int count) {
        // The same chunk goes to the log and to received, so the size of received tells when the
        // log has been handed everything.
        const std::string chunk = port.Read(static_cast<std::size_t>(count));
        log->Append(chunk);
        received += chunk;
    };
    port.OnLinkLost = [&](std::exception_ptr) { lost = true; };
    port.Open();
    const std::string sent = "23.5\r\nCR only\rLF only\n" + AllByteValues();
    device.Write(sent);
    ASSERT_TRUE(gui.RunUntil([&] { return received.size() == sent.size(); }));
    // The hang-up comes only after every byte has been received, so no data is still on its way
    // when the link goes.
    device.CloseMaster();
    ASSERT_TRUE(gui.RunUntil([&] { return lost; }));
    EXPECT_FALSE(log->Failed());
    // The port closes first because its receive handler dereferences log, which the next line
    // empties.
    port.Close();
    log.reset();
    EXPECT_EQ(ReadFile(path), sent);
}

TEST(ReceiveLog, AFailedWriteIsReportedOnceAndLoggingStops) {
    std::atomic<int> failures{0};
    std::string message;
    int error = 0;
    {
        // On Linux /dev/full opens like a normal file and refuses writes with ENOSPC, so the
        // failure comes from the writer and not from the constructor.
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
        // These come after the failure. If the log still tried to write them, the handler could
        // run again and push the count past 1.
        for (int i = 0; i < 5; ++i)
            log.Append("dropped");
    }
    EXPECT_EQ(failures.load(), 1);
    EXPECT_EQ(error, ENOSPC);
    EXPECT_EQ(message, "Could not write the log file /dev/full: No space left on device (error 28)");
}

TEST(ReceiveLog, AFileThatCannotBeOpenedIsReportedWithItsName) {
    TempFolder folder;
    ::mkfifo(folder.File("fifo").c_str(), 0600);
    const struct {
        const char* name;
        int error;
        const char* reason;
        const char* hint;
    } rows[] = {
        {"gone/rx.log", ENOENT, "No such file or directory (error 2)", ""},
        {"fifo", ENXIO, "No such device or address (error 6)", // nobody reads it: no hang
         "Nothing is reading that FIFO: start the program that reads it, then log to it again."},
    };
    for (const auto& row : rows) {
        const std::string path = folder.File(row.name);
        try {
            // The handler is empty, so the exception is the only way this row can learn of the
            // failure.
            ReceiveLog log(path, {});
            // ADD_FAILURE notes the error without leaving the test, so the remaining rows still
            // run.
            ADD_FAILURE() << row.name << ": the log opened";
        } catch (const FileError& e) {
            EXPECT_EQ(e.Errno(), row.error);
            EXPECT_EQ(std::string(e.what()), "Could not open the log file " + path + ": " + row.reason);
            EXPECT_EQ(e.Hint(), row.hint);
        }
    }
}

// A FIFO whose reader opened it and then reads nothing until told to.
class StalledFifo {
public:
    explicit StalledFifo(const TempFolder& folder) : m_path(folder.File("fifo")) {
        if (::mkfifo(m_path.c_str(), 0600) != 0) throw std::runtime_error("mkfifo");
        // O_NONBLOCK lets the open return before any writer exists, and lets Drain stop when the
        // FIFO is empty. The reader has to be there before the log opens, or the log gets the
        // ENXIO shown in the test above.
        m_reader = ::open(m_path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (m_reader < 0) throw std::runtime_error("open fifo");
    }
    // With its only reader closed, writes to the FIFO fail with EPIPE.
    ~StalledFifo() { ::close(m_reader); }
    const std::string& path() const { return m_path; }
    // What the writer managed to put into the FIFO.
    std::string Drain() const {
        std::string got;
        char chunk[4096];
        ssize_t n;
        // The loop ends on 0, when the FIFO is empty and its writer has closed, and on -1, when it
        // is empty but a writer still holds it.
        while ((n = ::read(m_reader, chunk, sizeof chunk)) > 0)
            got.append(chunk, static_cast<std::size_t>(n));
        return got;
    }

private:
    std::string m_path;
    int m_reader = -1;
};

// The handler captures this, so a Failures object must outlive the log it is given to; the tests
// declare it first.
struct Failures {
    std::atomic<int> count{0};
    std::string message; // written on the writer thread, read after the log is closed
    ReceiveLog::FailureHandler Handler() {
        return [this](const FileError& e) {
            message = e.what();
            ++count;
        };
    }
};

// The values run 0, 7, ... 245, then 1 at index 36, and repeat only after 251 bytes. A lost
// 4096-byte block shifts the pattern by 80, so it shows in a comparison.
std::string Counting(std::size_t size) {
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<char>(i * 7 % 251);
    return bytes;
}

TEST(ReceiveLog, ClosingALogNobodyReadsReturnsAndReportsTheBytesLeftOver) {
    TempFolder folder;
    StalledFifo fifo(folder);
    Failures failures;
    const std::string sent = Counting(1024 * 1024); // more than the FIFO holds
    {
        ReceiveLog log(fifo.path(), failures.Handler());
        log.Append(sent);
    } // the ctest time limit catches a close that waits for the reader
    EXPECT_EQ(failures.count.load(), 1);
    EXPECT_EQ(failures.message, "Could not write the rest of the log file " + fifo.path() +
                                    ": Resource temporarily unavailable (error 11)");
    const std::string got = fifo.Drain();
    EXPECT_LT(got.size(), sent.size());
    // What did arrive must be an exact beginning of the text: bytes may be missing at the end, but
    // not in the middle.
    EXPECT_EQ(got, sent.substr(0, got.size()));
}

TEST(ReceiveLog, AFileThatTakesNothingStopsLoggingOnceTheBufferIsFull) {
    TempFolder folder;
    StalledFifo fifo(folder);
    Failures failures;
    const std::string chunk = Counting(4096);
    {
        // The last argument bounds the buffer: 64 KiB holds 16 of these chunks.
        ReceiveLog log(fifo.path(), failures.Handler(), 10ms, 64 * 1024);
        while (!log.Failed()) // the FIFO fills, then the buffer
            log.Append(chunk);
        // Appending to a log that has already failed must neither wait nor report again.
        for (int i = 0; i < 100; ++i)
            log.Append(chunk);
    }
    EXPECT_EQ(failures.count.load(), 1);
    EXPECT_EQ(failures.message, "Nothing is taking data from the log file " + fifo.path() +
                                    ": Resource temporarily unavailable (error 11)");
}

TEST(ReceiveLog, AReaderThatGoesAwayEndsLoggingWithoutEndingTheProgram) {
    TempFolder folder;
    Failures failures;
    {
        auto fifo = std::make_unique<StalledFifo>(folder);
        ReceiveLog log(fifo->path(), failures.Handler(), 10ms);
        // The log needs a reader in order to open, so the reader leaves only afterwards. Writing
        // to a FIFO without a reader also raises SIGPIPE, which by default ends the process.
        fifo.reset();
        log.Append("to nobody");
        while (!log.Failed())
            std::this_thread::sleep_for(5ms);
    }
    EXPECT_EQ(failures.count.load(), 1);
    EXPECT_EQ(failures.message,
              "Could not write the log file " + folder.File("fifo") + ": Broken pipe (error 32)");
}

} // namespace
} // namespace tamsel
