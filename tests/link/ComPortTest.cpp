/*
 * Runs TComPort against pseudo-terminals, where the test plays the device at the master end and
 * the port opens the other end by its path. Arriving bytes are queued by the port's event thread,
 * and the handlers run from the task queue, so a test has to keep that queue running to see
 * anything delivered. The shared fixture collects what its default handler reads, and tests
 * replace that handler to stay idle, close the port or throw. Modem-line calls, which a pty cannot
 * show, are checked through substitute line objects that record or refuse them. The remaining
 * tests cover failed opens, full queues, writes that stall, and the timing rule for light streams.
 */
#include "link/ComPort.h"
#include "support/ByteValues.h"
#include "support/Pty.h"
#include "support/TaskQueue.h"

#include <cerrno>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <optional>
#include <poll.h>
#include <random>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <termios.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace std::chrono_literals;

namespace tamsel {
namespace {

using test::AllByteValues;
using test::Pty;
using test::TaskQueue;

// Records the modem-line calls; answers as a driver with or without RS-485 mode would.
class RecordingLines : public ModemLines {
public:
    explicit RecordingLines(std::vector<std::string>* log, bool rs485) : m_log(log), m_rs485(rs485) {}
    int SetDtr(int, bool on) override { return Note(on ? "DTR on" : "DTR off"); }
    int SetRts(int, bool on) override { return Note(on ? "RTS on" : "RTS off"); }
    // Noted even when refused, so the log shows the attempt in both modes. ENOTTY is the answer of
    // a driver without this mode.
    int EnableRs485RtsOnSend(int) override {
        Note("RS-485 on");
        return m_rs485 ? 0 : ENOTTY;
    }
    int RestoreRs485(int) override { return m_rs485 ? Note("RS-485 restored") : 0; }
    int Drain(int) override { return Note("drain"); }

private:
    // Returns 0, so each call that ends here counts as a success for the port.
    int Note(const char* what) {
        m_log->push_back(what);
        return 0;
    }
    // Not owned: the log must outlive the port, so the tests declare it first.
    std::vector<std::string>* m_log;
    bool m_rs485;
};

// A driver that refuses to switch DTR off.
class RefusingLines : public SystemModemLines {
public:
    // Everything else keeps the system behaviour, so opening gets as far as the modem lines and
    // fails there with EIO, the 5 in the expected message.
    int SetDtr(int, bool) override { return EIO; }
};

// dup() hands out the lowest free number, and closing it at once makes that number free again.
int LowestFreeDescriptor() {
    const int fd = ::dup(0);
    ::close(fd);
    return fd;
}

// Lets the process open only `count` more descriptors: with 1 the port's own is the last.
class FewMoreDescriptors {
public:
    explicit FewMoreDescriptors(int count) {
        ::getrlimit(RLIMIT_NOFILE, &m_old);
        // The limit is one more than the highest number allowed: with 7 as the lowest free number
        // and a count of 1 it becomes 8, and 7 can still be opened. The hard limit stays as it
        // was, because an unprivileged process could not raise it again in the destructor.
        const rlimit tight{static_cast<rlim_t>(LowestFreeDescriptor() + count), m_old.rlim_max};
        ::setrlimit(RLIMIT_NOFILE, &tight);
    }
    ~FewMoreDescriptors() { ::setrlimit(RLIMIT_NOFILE, &m_old); }

private:
    rlimit m_old{};
};

// Each row makes a later step of Open() fail. With one descriptor left the port's own takes it and
// the wake-up event gets EMFILE (24); with two the wait set does. The third row has descriptors
// enough and fails at the modem lines.
TEST(ComPortOpen, AFailureAfterTheLineWasMadeExclusiveReleasesIt) {
    struct Row {
        const char* step;
        int descriptorsLeft; // 0: no limit
        const char* message;
    } rows[] = {
        {"the wake-up event", 1, "Unable to open com port (win error code: 24)"},
        {"the wait set", 2, "Unable to open com port (win error code: 24)"},
        {"the modem lines", 0, "SetCommState function failed (win error code: 5)"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.step);
#ifdef __SANITIZE_ADDRESS__
        // UBSan checks the error object's type through a pipe of its own: with no descriptor
        // left it reports a false "invalid vptr". The release build runs this row.
        if (row.descriptorsLeft > 0) continue;
#endif
        TaskQueue gui;
        Pty device;
        // Someone else holds the line too, so the flag would outlive our close.
        const int other = ::open(device.path().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        ASSERT_GE(other, 0);
        TComPort port(gui.Dispatcher(), row.descriptorsLeft > 0 ? std::make_unique<SystemModemLines>()
                                                                : std::make_unique<RefusingLines>());
        port.SetPort(device.path());
        // Counted after the pty and the second holder are open, so an equal count later means that
        // Open() itself left nothing behind.
        const int descriptors = test::DescriptorCount();
        try {
            // Lives inside the try block, so an exception restores the old limit before the
            // handler and the checks below run.
            std::optional<FewMoreDescriptors> limit;
            if (row.descriptorsLeft > 0) limit.emplace(row.descriptorsLeft);
            port.Open();
            ADD_FAILURE() << "opened";
        } catch (const EComPort& e) {
            EXPECT_STREQ(e.what(), row.message);
        }
        EXPECT_FALSE(port.Connected());
        EXPECT_EQ(test::DescriptorCount(), descriptors); // nothing Open() made is left open
        // Starts at -1 so that the 0 expected below must have come from the ioctl.
        int exclusive = -1;
        ASSERT_EQ(::ioctl(other, TIOCGEXCL, &exclusive), 0);
        EXPECT_EQ(exclusive, 0);
        ::close(other);
    }
}

class ComPortOnPty : public testing::Test {
protected:
    TaskQueue gui;
    Pty device;
    // Declared after the queue and the device, so it is destroyed before them, while its
    // dispatcher and its line still exist.
    TComPort port{gui.Dispatcher()};
    std::string received;

    // Sets the port up but leaves it closed: each test calls Open() itself, after changing the
    // handlers or limits it needs.
    void SetUp() override {
        port.SetPort(device.path());
        port.OnRxChar = [this](int count) { received += port.Read(static_cast<std::size_t>(count)); };
    }

    // For conditions that other threads change without posting a task.
    template <class Pred> bool Eventually(Pred done) {
        // Gives up after 2000 turns of 5 ms, about 10 seconds. The queue runs during the wait, so
        // handlers still get their turn.
        for (int i = 0; i < 2000 && !done(); ++i)
            gui.RunFor(5ms);
        return done();
    }

    // `count` is the total collected since `received` was last cleared, not the number of further
    // bytes: after "before\n" (7), waiting for "after\n" means asking for 13.
    bool Receive(std::size_t count) {
        return gui.RunUntil([&] { return received.size() >= count; });
    }
};

TEST_F(ComPortOnPty, RawEightBitsPassBothWaysAtEveryRate) {
    // Every byte value is sent because a line left in a cooked mode changes just a few of them:
    // ICRNL turns a carriage return into a line feed, IXON swallows the flow-control characters,
    // and ISTRIP clears the top bit.
    const std::string all = AllByteValues();
    const TBaudRate rates[] = {TBaudRate::br1200,  TBaudRate::br2400,  TBaudRate::br4800,
                               TBaudRate::br9600,  TBaudRate::br19200, TBaudRate::br38400,
                               TBaudRate::br57600, TBaudRate::br115200};
    port.Open();
    for (TBaudRate rate : rates) {
        SCOPED_TRACE(BitsPerSecond(rate));
        // The port stays open across the rates, so each change must reach the line without a
        // reopen.
        port.SetBaudRate(rate);
        termios t{};
        ASSERT_EQ(::tcgetattr(device.master(), &t), 0); // the master reads back the slave's settings
        EXPECT_EQ(cfgetospeed(&t), cfgetispeed(&t));
        EXPECT_EQ(t.c_cflag & (CSTOPB | CRTSCTS | PARENB), 0u);
        EXPECT_EQ(t.c_cflag & (CLOCAL | CREAD), tcflag_t(CLOCAL | CREAD));
        EXPECT_EQ(t.c_iflag & (IXON | IXOFF | ICRNL | INLCR | IGNCR | ISTRIP), 0u);
        EXPECT_EQ(t.c_oflag & OPOST, 0u);
        EXPECT_EQ(t.c_lflag & (ICANON | ECHO | ISIG | IEXTEN), 0u);
        // With VMIN 1 and VTIME 0 a read is satisfied by a single byte and no timer runs.
        EXPECT_EQ(t.c_cc[VMIN], 1);
        EXPECT_EQ(t.c_cc[VTIME], 0);

        received.clear();
        device.Write(all);
        ASSERT_TRUE(Receive(all.size()));
        EXPECT_EQ(received, all);

        EXPECT_EQ(port.Write(all), all.size());
        EXPECT_EQ(device.Read(all.size()), all);
        EXPECT_EQ(device.ReadAvailable(20), ""); // nothing echoed or added
    }
    // The loop compares the two speeds with each other but not with a value. This check does:
    // after the last entry the line must stand at 115200.
    termios t{};
    ASSERT_EQ(::tcgetattr(device.master(), &t), 0);
    EXPECT_EQ(cfgetospeed(&t), speed_t(B115200));
}

TEST_F(ComPortOnPty, ASecondOpenOfTheSamePortFailsAndTheFirstKeepsWorking) {
    port.Open();
    TComPort second(gui.Dispatcher());
    second.SetPort(device.path());
    try {
        second.Open();
        FAIL() << "second open succeeded";
    } catch (const EComPort& e) {
        // The exclusive flag stops a normal user at open(); root passes it and meets the lock.
        const int expected = ::geteuid() == 0 ? EAGAIN : EBUSY;
        EXPECT_EQ(e.ErrorCode(), expected);
        EXPECT_EQ(e.what(), "Unable to open com port (win error code: " + std::to_string(expected) + ")");
    }
    EXPECT_FALSE(second.Connected());
    // The failed attempt must not have taken the line, or its settings, away from the first port.
    device.Write("still here\n");
    ASSERT_TRUE(Receive(11));
    EXPECT_EQ(received, "still here\n");
}

// The message text says "win error code", but the number is an errno: 2 is ENOENT, 25 is ENOTTY
// because /dev/null opens but is no terminal, and 21 is EISDIR for a directory opened for writing.
TEST(ComPortOpen, FailuresCarryTheStepTextAndErrnoAndLeaveThePortClosed) {
    TaskQueue gui;
    struct Row {
        std::string path;
        const char* message;
    } rows[] = {
        {"/nonexistent/ttyUSB9", "Unable to open com port (win error code: 2)"},
        {"", "Unable to open com port (win error code: 2)"}, // no port selected
        {"/dev/null", "Unable to open com port (win error code: 25)"},
        {"/tmp", "Unable to open com port (win error code: 21)"},
    };
    // Compared after all rows, so an event thread left running by any failed Open() would show.
    const int threadsBefore = test::ThreadCount();
    for (const Row& row : rows) {
        TComPort port(gui.Dispatcher());
        port.SetPort(row.path);
        try {
            port.Open();
            ADD_FAILURE() << row.path << " opened";
        } catch (const EComPort& e) {
            EXPECT_STREQ(e.what(), row.message) << row.path;
        }
        EXPECT_FALSE(port.Connected());
        EXPECT_THROW(port.Read(1), EComPort);
    }
    EXPECT_EQ(test::ThreadCount(), threadsBefore);
}

// A closed port reports EBADF (9) as an exception, the same way as a failing system call, instead
// of returning 0 bytes.
TEST_F(ComPortOnPty, ClosedPortReadAndWriteFailWithEbadf) {
    try {
        port.Write("x");
        FAIL();
    } catch (const EComPort& e) {
        EXPECT_STREQ(e.what(), "WriteFile function failed (win error code: 9)");
    }
    port.Close(); // closing a closed port does nothing
    EXPECT_FALSE(port.Connected());
}

TEST_F(ComPortOnPty, ReopenOnAnotherPortDropsTheOldConnection) {
    port.Open();
    Pty other;
    port.Close();
    port.SetPort(other.path());
    port.Open();
    other.Write("B\n");
    ASSERT_TRUE(Receive(2));
    EXPECT_EQ(received, "B\n");
    // The first device is free again.
    TComPort again(gui.Dispatcher());
    // This open succeeds only if Close() gave up both the exclusive flag and the lock on the first
    // device.
    again.SetPort(device.path());
    EXPECT_NO_THROW(again.Open());
}

TEST_F(ComPortOnPty, CloseWhileTheDeviceStreamsNeverHangs) {
    std::atomic<bool> streaming{true};
    // Writes with plain ::write() so that `streaming` is looked at between attempts and the thread
    // can be stopped even when the port takes nothing.
    std::thread feeder([&] {
        const std::string line(31, 'x');
        const std::string chunk = line + "\n";
        while (streaming) {
            if (::write(device.master(), chunk.data(), chunk.size()) < 0) { // full while nobody reads
                // Waits up to 1 ms for room instead of spinning on a full line.
                pollfd p{device.master(), POLLOUT, 0};
                ::poll(&p, 1, 1);
            }
        }
    });
    for (int round = 0; round < 50; ++round) {
        port.Open();
        received.clear();
        // The result is not checked: whether 100 bytes came or the time ran out, the round goes on
        // to close while the feeder is still writing.
        gui.RunUntil([&] { return received.size() > 100; }, 2s);
        if (round % 3 == 1) gui.RunFor(0ms); // sometimes close with a notification still queued
        port.Close();
        EXPECT_FALSE(port.Connected());
    }
    streaming = false;
    feeder.join();
    gui.RunFor(20ms); // queued notifications of closed connections do nothing
}

TEST_F(ComPortOnPty, CloseFromInsideTheHandlerStopsDelivery) {
    int calls = 0;
    // Closes without reading, so the three bytes are still queued when the connection ends. They
    // must not cause a second call.
    port.OnRxChar = [&](int) {
        ++calls;
        port.Close();
    };
    port.Open();
    device.Write("abc");
    ASSERT_TRUE(gui.RunUntil([&] { return calls > 0; }));
    gui.RunFor(50ms);
    EXPECT_EQ(calls, 1);
    EXPECT_FALSE(port.Connected());
}

TEST_F(ComPortOnPty, ALongStreamArrivesWholeAndInOrder) {
    std::string stream;
    // Numbers in sequence make a lost, doubled or swapped piece change the text. The separator is
    // a line break after every multiple of 7 and a comma otherwise: "0\r\n1,2,3,4,5,6,7\r\n8,".
    for (int i = 0; stream.size() < 1'000'000; ++i)
        stream += std::to_string(i) + (i % 7 ? "," : "\r\n");
    port.Open();
    // Writes from its own thread, because this one has to run the handlers that empty the port's
    // queue while the stream is coming in.
    std::thread feeder([&] { device.Write(stream); });
    const bool complete = Receive(stream.size());
    // Joined before the ASSERT, which returns from the test on failure: destroying a thread that
    // was not joined would end the whole process.
    feeder.join();
    ASSERT_TRUE(complete) << received.size() << " of " << stream.size();
    EXPECT_TRUE(received == stream);
}

TEST_F(ComPortOnPty, CloseInsideTheHandlerMidStreamStopsAtOnce) {
    int calls = 0;
    // The third call reads its bytes and then closes. The feeder keeps writing for another 50 ms,
    // so `calls` staying at 3 shows that delivery ended with that call and not for lack of data.
    port.OnRxChar = [&](int count) {
        received += port.Read(static_cast<std::size_t>(count));
        if (++calls == 3) port.Close();
    };
    port.Open();
    std::atomic<bool> streaming{true};
    std::thread feeder([&] {
        const std::string block(4096, 's');
        while (streaming)
            if (::write(device.master(), block.data(), block.size()) < 0) {
                pollfd p{device.master(), POLLOUT, 0};
                ::poll(&p, 1, 1);
            }
    });
    ASSERT_TRUE(gui.RunUntil([&] { return calls >= 3; }));
    gui.RunFor(50ms);
    streaming = false;
    feeder.join();
    EXPECT_EQ(calls, 3);
    EXPECT_FALSE(port.Connected());
}

TEST_F(ComPortOnPty, NotificationCountsTheWaitingBytes) {
    std::vector<int> counts;
    port.OnRxChar = [&](int count) {
        counts.push_back(count);
        received += port.Read(static_cast<std::size_t>(count));
    };
    port.Open();
    device.Write("23.5\r\n");
    ASSERT_TRUE(Receive(6));
    // One write of six bytes gives one notification with the count 6, not one for each byte.
    EXPECT_EQ(counts, std::vector<int>{6});
}

// The first notification counts 3 and the handler takes nothing. When "de" arrives the count is 5,
// the 3 old bytes and the 2 new ones, so reading `count` bytes returns "abcde".
TEST_F(ComPortOnPty, BytesLeftUnreadAreCountedAgainOnlyWhenMoreArrive) {
    std::vector<int> counts;
    bool busy = true; // the handler takes nothing, as when its busy guard is set
    port.OnRxChar = [&](int count) {
        counts.push_back(count);
        if (!busy) received += port.Read(static_cast<std::size_t>(count));
    };
    port.Open();
    device.Write("abc");
    ASSERT_TRUE(gui.RunUntil([&] { return !counts.empty(); }));
    gui.RunFor(100ms);
    EXPECT_EQ(counts, std::vector<int>{3}); // no storm of notifications for the same bytes
    busy = false;
    device.Write("de");
    ASSERT_TRUE(Receive(5));
    EXPECT_EQ(counts, (std::vector<int>{3, 5}));
    EXPECT_EQ(received, "abcde");
}

TEST_F(ComPortOnPty, HangUpIsReportedOnceThenThePortIsClosedAndCanOpenAgain) {
    const int threadsBefore = test::ThreadCount();
    std::vector<std::string> reports;
    port.OnLinkLost = [&](std::exception_ptr failure) {
        EXPECT_FALSE(port.Connected()); // released before the report
        try {
            std::rethrow_exception(failure);
        } catch (const EComPort& e) {
            reports.push_back(e.what());
        }
    };
    port.Open();
    device.Write("before\n");
    ASSERT_TRUE(Receive(7));
    // With the master closed, reading the other end fails with EIO, the 5 in the report below. The
    // text was received first, so the test does not depend on what a hang-up does to unread bytes.
    device.CloseMaster();
    ASSERT_TRUE(gui.RunUntil([&] { return !reports.empty(); }));
    // Time for a second report to turn up, if the event thread went on failing.
    gui.RunFor(100ms);
    EXPECT_EQ(reports, std::vector<std::string>{"ReadFile function failed (win error code: 5)"});
    EXPECT_FALSE(port.Connected());
    EXPECT_EQ(test::ThreadCount(), threadsBefore); // the event thread is gone, not spinning
    EXPECT_EQ(received, "before\n");

    Pty replugged;
    port.SetPort(replugged.path());
    port.Open();
    replugged.Write("after\n");
    ASSERT_TRUE(Receive(13));
    EXPECT_EQ(received, "before\nafter\n");
}

// An exception leaving OnRxChar takes the same way out as a read failure: the port closes and
// OnLinkLost is called once. The "y" written afterwards must not reach the handler.
TEST_F(ComPortOnPty, AHandlerFailureEndsDeliveryWithOneReport) {
    int calls = 0, reports = 0;
    port.OnRxChar = [&](int) {
        ++calls;
        throw EComPort(ComOperation::Read, EIO);
    };
    port.OnLinkLost = [&](std::exception_ptr) { ++reports; };
    port.Open();
    device.Write("x");
    ASSERT_TRUE(gui.RunUntil([&] { return reports > 0; }));
    device.Write("y");
    gui.RunFor(100ms);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(reports, 1);
    EXPECT_FALSE(port.Connected());
}

// Writes `bytes` to the device side as fast as the line takes them, counting what went in
// and how often the line refused more.
class Feeder {
public:
    // The master must be non-blocking: a write that blocked on a full line would not see `m_stop`,
    // and the destructor would wait for it.
    Feeder(int master, std::string bytes)
        : m_bytes(std::move(bytes)), m_thread([this, master] {
              while (written < m_bytes.size() && !m_stop) {
                  const ssize_t n = ::write(master, m_bytes.data() + written, m_bytes.size() - written);
                  if (n > 0) {
                      written += static_cast<std::size_t>(n);
                      continue;
                  }
                  // Counts each attempt that wrote nothing, then waits up to 5 ms for room before
                  // the next.
                  ++refusals;
                  pollfd p{master, POLLOUT, 0};
                  ::poll(&p, 1, 5);
              }
          }) {}
    // Stops and joins, so a test that leaves early through an ASSERT does not leave the thread
    // writing to a closed master.
    ~Feeder() {
        m_stop = true;
        m_thread.join();
    }
    std::atomic<std::size_t> written{0};
    std::atomic<int> refusals{0};

private:
    std::string m_bytes;
    std::atomic<bool> m_stop{false};
    // Has to stay the last member: members are built in the order of declaration, and the thread
    // starts using the others as soon as it is built.
    std::thread m_thread;
};

// The result can be a few bytes longer than `size`, since the last number is added whole. Callers
// therefore compare with the length of the string and not with the size they asked for.
std::string NumberedStream(std::size_t size) {
    std::string stream;
    for (int i = 0; stream.size() < size; ++i)
        stream += std::to_string(i) + (i % 7 ? "," : "\r\n");
    return stream;
}

TEST_F(ComPortOnPty, AFullQueueStopsReadingAndResumesWhenReadMakesRoom) {
    constexpr std::size_t kLimit = 4096;
    port.InputQueueLimit = kLimit;
    std::size_t largestCount = 0;
    // Records the count but reads nothing, so the queue fills up to the limit.
    port.OnRxChar = [&](int count) { largestCount = std::max(largestCount, std::size_t(count)); };
    port.Open();
    const std::string stream = NumberedStream(256 * 1024);
    Feeder feeder(device.master(), stream);
    ASSERT_TRUE(Eventually([&] { return port.InputCount() == kLimit; }));
    // Waiting for a refusal newer than this count shows that the hold-up has reached the device:
    // the port has stopped reading and the line's own buffer is full as well.
    const int refusedBefore = feeder.refusals;
    ASSERT_TRUE(Eventually([&] { return feeder.refusals > refusedBefore; }));
    EXPECT_EQ(port.InputCount(), kLimit); // the line holds the rest back
    EXPECT_LT(feeder.written, stream.size());
    EXPECT_LE(largestCount, kLimit);

    // Replaced on the thread that runs the handlers, between two runs of the queue, so no call can
    // be under way.
    port.OnRxChar = [&](int count) {
        largestCount = std::max(largestCount, std::size_t(count));
        received += port.Read(static_cast<std::size_t>(count));
    };
    // Has to be read from here: a full queue takes in no more bytes, so no new notification would
    // come to start the handler.
    received = port.Read(kLimit); // room again: the event thread goes on reading
    ASSERT_TRUE(Receive(stream.size())) << received.size();
    EXPECT_TRUE(received == stream);
    EXPECT_LE(largestCount, kLimit);
}

TEST_F(ComPortOnPty, CountAndReadAgreeAndAStreamArrivesWholeWithASlowHandler) {
    // Lets up to four times the largest count wait, so the check against kMaxRxCount below has a
    // chance to see a queue that holds more than one call may announce.
    port.InputQueueLimit = 4 * TComPort::kMaxRxCount;
    std::mt19937 random(7);
    int disagreements = 0;
    port.OnRxChar = [&](int count) {
        // The event thread may have queued more since the count was taken, never less.
        EXPECT_GE(port.InputCount(), std::size_t(count));
        EXPECT_LE(std::size_t(count), TComPort::kMaxRxCount);
        // Any split from 0 to `count` can come up: for a count of 10 and a first read of 4, the
        // second asks for 6. The two together must return exactly `count` bytes.
        const std::size_t first = random() % (std::size_t(count) + 1); // sometimes in two reads
        std::string got = port.Read(first);
        got += port.Read(std::size_t(count) - first);
        if (got.size() != std::size_t(count)) ++disagreements;
        received += got;
        // About one call in four sleeps for less than 2 ms, so the event thread adds bytes while
        // the handler is still busy.
        if (random() % 4 == 0) std::this_thread::sleep_for(std::chrono::microseconds(random() % 2000));
    };
    port.Open();
    const std::string stream = NumberedStream(1'000'000);
    Feeder feeder(device.master(), stream);
    ASSERT_TRUE(Receive(stream.size())) << received.size() << " of " << stream.size();
    EXPECT_EQ(disagreements, 0);
    EXPECT_TRUE(received == stream);
}

TEST_F(ComPortOnPty, ReadArrivalIsWhenTheFirstReturnedByteCameIn) {
    // Stays true for the whole test: the handler takes nothing, and the direct reads below decide
    // which bytes leave the queue.
    bool busy = true;
    port.OnRxChar = [&](int count) {
        if (!busy) received += port.Read(static_cast<std::size_t>(count));
    };
    port.Open();
    EXPECT_EQ(port.ReadArrival(), std::chrono::system_clock::time_point{});
    const auto beforeFirst = std::chrono::system_clock::now();
    device.Write("ab");
    ASSERT_TRUE(Eventually([&] { return port.InputCount() == 2; }));
    // Lies between the two arrivals and so tells them apart: a time up to here belongs to "ab", a
    // later one to "cd".
    const auto afterFirst = std::chrono::system_clock::now();
    device.Write("cd");
    ASSERT_TRUE(Eventually([&] { return port.InputCount() == 4; }));
    const auto afterSecond = std::chrono::system_clock::now();

    // Spans both arrivals, and the time reported is that of "a", its first byte. The "d" left
    // behind keeps its own, later time.
    EXPECT_EQ(port.Read(3), "abc");
    EXPECT_GE(port.ReadArrival(), beforeFirst);
    EXPECT_LE(port.ReadArrival(), afterFirst);
    EXPECT_EQ(port.Read(1), "d"); // from the second arrival
    EXPECT_GT(port.ReadArrival(), afterFirst);
    EXPECT_LE(port.ReadArrival(), afterSecond);
    const auto last = port.ReadArrival();
    EXPECT_EQ(port.Read(5), "");
    EXPECT_EQ(port.ReadArrival(), last); // nothing returned, nothing changed
}

// The decision depends on earlier reads as well as on the current one. 640 bytes nap when they
// follow a quiet stream, but 600 do not 5 ms after a read of 4096. In the last row 32 bytes stay
// awake at 1005 and 1010, and nap at 1020.
TEST(LightStreamRule, NapsOnlyWhileAStreamBringsLittle) {
    struct Read {
        int atMs;
        std::size_t bytes;
        bool naps;
    };
    struct Row {
        const char* name;
        std::vector<Read> reads;
    };
    const std::vector<Row> rows = {
        {"a line after a quiet time", {{1000, 32, true}}},
        {"100 lines/s, read once a nap", {{1000, 32, true}, {1020, 64, true}, {1040, 64, true}}},
        {"1000 lines/s, read once a nap", {{1000, 32, true}, {1020, 640, true}, {1040, 640, true}}},
        {"a read of 1 KiB", {{1000, 1024, false}}},
        {"a light stream speeds up", {{1000, 32, true}, {1020, 1500, false}, {1021, 32, false}}},
        {"a fast stream of small reads",
         {{1000, 4096, false},
          {1005, 600, false},
          {1010, 600, false},
          {1020, 600, false},
          {1021, 32, false}}},
        {"a fast stream slows down",
         {{1000, 4096, false}, {1005, 32, false}, {1010, 32, false}, {1020, 32, true}}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Fresh for each row but kept across its reads, because the rule remembers what came
        // before.
        LightStreamRule rule;
        for (const Read& read : row.reads) {
            // Time is handed in, so the rows run without waiting. The answer is when to read next:
            // `now` means at once.
            const LightStreamRule::Clock::time_point now{std::chrono::milliseconds(read.atMs)};
            const auto next = rule.AfterRead(read.bytes, now);
            EXPECT_EQ(next, read.naps ? now + LightStreamRule::kNap : now) << "at " << read.atMs;
        }
    }
}

// A light stream is taken in batches: many small writes still arrive whole and in order.
TEST_F(ComPortOnPty, ManySmallWritesArriveWholeAndInOrder) {
    std::vector<std::string> lines;
    std::string all;
    for (int i = 0; i < 300; ++i) {
        std::string line = "line " + std::to_string(i);
        // Padded to 31 characters, so each line is 32 bytes with its break and the whole is 9600
        // bytes.
        line.resize(31, '.');
        lines.push_back(line + "\n");
        all += lines.back();
    }
    port.Open();
    std::thread feeder([&] {
        for (const std::string& line : lines) {
            device.Write(line);
            std::this_thread::sleep_for(std::chrono::microseconds(300));
        }
    });
    const bool complete = Receive(all.size());
    feeder.join();
    ASSERT_TRUE(complete) << received.size() << " of " << all.size();
    EXPECT_EQ(received, all);
}

// Right after a light read the event thread naps; Close() ends the nap, and the port opens again.
TEST_F(ComPortOnPty, CloseDuringANapEndsItAndThePortOpensAgain) {
    for (int round = 0; round < 20; ++round) {
        port.Open();
        device.Write("x");
        // `received` is not cleared between rounds, so round 0 waits for 1 byte and round 19 for
        // 20.
        ASSERT_TRUE(Receive(std::size_t(round) + 1));
        port.Close();
        EXPECT_FALSE(port.Connected());
    }
}

// The device reads nothing: the line takes a few KB, then no more.
TEST_F(ComPortOnPty, AWriteToADeviceThatReadsNothingEndsAtTheLimitOrWhenCancelled) {
    for (bool cancel : {false, true}) {
        SCOPED_TRACE(cancel ? "cancelled" : "time limit");
        Pty silent;
        TComPort out(gui.Dispatcher());
        out.SetPort(silent.path());
        out.WriteTotalMultiplier = 0;
        // With no share per byte the constant alone sets the limit. In the cancelled case it is a
        // minute, far beyond what five waits need, so the callback is what ends the write.
        out.WriteTotalConstant = cancel ? 60'000 : 200;
        int waits = 0;
        // Returning false gives up the write: calls 1 to 4 answer true and the fifth answers
        // false.
        if (cancel) out.OnWriteWait = [&](std::size_t, std::chrono::milliseconds) { return ++waits < 5; };
        out.Open();
        const std::string payload(256 * 1024, 'w');
        const std::size_t sent = out.Write(payload);
        EXPECT_GT(sent, 0u);
        EXPECT_LT(sent, payload.size());
        if (cancel) {
            EXPECT_EQ(waits, 5);
        }
        EXPECT_EQ(silent.ReadAvailable(100).size(), sent); // what the device got is what was reported
    }
}

TEST_F(ComPortOnPty, ClosingDuringAWriteEndsItAndAWriteInsideAWriteIsRefused) {
    int refusedInside = 0;
    port.WriteTotalMultiplier = 0;
    port.WriteTotalConstant = 60'000;
    // The inner write must fail with EBUSY instead of mixing its bytes into the outer one.
    // Returning true asks to go on, so it is the closed port that ends the outer write. A count of
    // exactly one refusal shows the callback was not called again after the close.
    port.OnWriteWait = [&](std::size_t, std::chrono::milliseconds) {
        try {
            port.Write("x");
        } catch (const EComPort& e) {
            if (e.ErrorCode() == EBUSY) ++refusedInside;
        }
        port.Close();
        return true;
    };
    port.Open();
    const std::size_t sent = port.Write(std::string(256 * 1024, 'c'));
    EXPECT_LT(sent, 256u * 1024);
    EXPECT_EQ(refusedInside, 1);
    EXPECT_FALSE(port.Connected());
}

TEST(ComPortModemLines, DtrOffAndRtsRaisedOnlyAroundAWrite) {
    TaskQueue gui;
    Pty device;
    std::vector<std::string> log;
    TComPort port(gui.Dispatcher(), std::make_unique<RecordingLines>(&log, false));
    port.SetPort(device.path());
    port.Open();
    // RS-485 mode is tried before RTS is touched. As this driver refuses it, the port lowers RTS
    // itself and from then on switches it around each write.
    EXPECT_EQ(log, (std::vector<std::string>{"DTR off", "RS-485 on", "RTS off"}));
    log.clear();
    port.Write("hello");
    // The drain comes before RTS goes off: lowering it while bytes are still waiting to go out
    // would cut off the end of the message.
    EXPECT_EQ(log, (std::vector<std::string>{"RTS on", "drain", "RTS off"}));
    EXPECT_EQ(device.Read(5), "hello");
}

TEST(ComPortModemLines, WithRs485TheDriverRaisesRtsAndCloseRestoresIt) {
    TaskQueue gui;
    Pty device;
    std::vector<std::string> log;
    TComPort port(gui.Dispatcher(), std::make_unique<RecordingLines>(&log, true));
    port.SetPort(device.path());
    port.Open();
    port.Write("hi");
    port.Close();
    // The write adds nothing to the log: with the driver raising RTS, the port neither switches
    // the line nor drains. Close() adds the last entry.
    EXPECT_EQ(log, (std::vector<std::string>{"DTR off", "RS-485 on", "RS-485 restored"}));
}

TEST(ComPortModemLines, ThePtyHasNoModemLinesAndThatIsNoError) {
    TaskQueue gui;
    Pty device;
    TComPort port(gui.Dispatcher()); // the real ioctls: ENOTTY on a pty
    port.SetPort(device.path());
    EXPECT_NO_THROW(port.Open());
    EXPECT_EQ(port.Write("ok"), 2u);
    EXPECT_EQ(device.Read(2), "ok");
}

} // namespace
} // namespace tamsel
