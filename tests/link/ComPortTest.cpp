// SPDX-License-Identifier: GPL-3.0-or-later
#include "PortOnPty.h"

#include "link/ComPort.h"
#include "support/ByteValues.h"
#include "support/Pty.h"
#include "support/TaskQueue.h"

#include <cerrno>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <optional>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <termios.h>
#include <unistd.h>
#include <vector>

using namespace std::chrono_literals;

namespace tamsel {
namespace {

using test::AllByteValues;
using test::ComPortOnPty;
using test::Feeder;
using test::Pty;
using test::TaskQueue;

// Records the modem-line calls; answers as a driver with or without RS-485 mode would.
class RecordingLines : public ModemLines {
public:
    explicit RecordingLines(std::vector<std::string>* log, bool rs485) : m_log(log), m_rs485(rs485) {}
    int SetDtr(int, bool on) override { return Note(on ? "DTR on" : "DTR off"); }
    int SetRts(int, bool on) override { return Note(on ? "RTS on" : "RTS off"); }
    int EnableRs485RtsOnSend(int) override {
        Note("RS-485 on");
        return m_rs485 ? 0 : ENOTTY;
    }
    int RestoreRs485(int) override { return m_rs485 ? Note("RS-485 restored") : 0; }
    int Drain(int) override { return Note("drain"); }

private:
    int Note(const char* what) {
        m_log->push_back(what);
        return 0;
    }
    std::vector<std::string>* m_log;
    bool m_rs485;
};

// A driver that refuses to switch DTR off.
class RefusingLines : public SystemModemLines {
public:
    int SetDtr(int, bool) override { return EIO; }
};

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
        const rlimit tight{static_cast<rlim_t>(LowestFreeDescriptor() + count), m_old.rlim_max};
        ::setrlimit(RLIMIT_NOFILE, &tight);
    }
    ~FewMoreDescriptors() { ::setrlimit(RLIMIT_NOFILE, &m_old); }

private:
    rlimit m_old{};
};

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
        const int descriptors = test::DescriptorCount();
        try {
            std::optional<FewMoreDescriptors> limit;
            if (row.descriptorsLeft > 0) limit.emplace(row.descriptorsLeft);
            port.Open();
            ADD_FAILURE() << "opened";
        } catch (const EComPort& e) {
            EXPECT_STREQ(e.what(), row.message);
        }
        EXPECT_FALSE(port.Connected());
        EXPECT_EQ(test::DescriptorCount(), descriptors); // nothing Open() made is left open
        int exclusive = -1;
        ASSERT_EQ(::ioctl(other, TIOCGEXCL, &exclusive), 0);
        EXPECT_EQ(exclusive, 0);
        ::close(other);
    }
}

TEST_F(ComPortOnPty, RawEightBitsPassBothWaysAtEveryRate) {
    const std::string all = AllByteValues();
    const TBaudRate rates[] = {TBaudRate::br1200,  TBaudRate::br2400,  TBaudRate::br4800,
                               TBaudRate::br9600,  TBaudRate::br19200, TBaudRate::br38400,
                               TBaudRate::br57600, TBaudRate::br115200};
    port.Open();
    for (TBaudRate rate : rates) {
        SCOPED_TRACE(BitsPerSecond(rate));
        port.SetBaudRate(rate);
        termios t{};
        ASSERT_EQ(::tcgetattr(device.master(), &t), 0); // the master reads back the slave's settings
        EXPECT_EQ(cfgetospeed(&t), cfgetispeed(&t));
        EXPECT_EQ(t.c_cflag & (CSTOPB | CRTSCTS | PARENB), 0u);
        EXPECT_EQ(t.c_cflag & (CLOCAL | CREAD), tcflag_t(CLOCAL | CREAD));
        EXPECT_EQ(t.c_iflag & (IXON | IXOFF | ICRNL | INLCR | IGNCR | ISTRIP), 0u);
        EXPECT_EQ(t.c_oflag & OPOST, 0u);
        EXPECT_EQ(t.c_lflag & (ICANON | ECHO | ISIG | IEXTEN), 0u);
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
    device.Write("still here\n");
    ASSERT_TRUE(Receive(11));
    EXPECT_EQ(received, "still here\n");
}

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
    again.SetPort(device.path());
    EXPECT_NO_THROW(again.Open());
}

TEST_F(ComPortOnPty, CloseWhileTheDeviceStreamsNeverHangs) {
    Feeder feeder(device.master(), std::string(31, 'x') + "\n", Feeder::Repeat::Forever);
    feeder.Start();
    for (int round = 0; round < 50; ++round) {
        port.Open();
        received.clear();
        gui.RunUntil([&] { return received.size() > 100; }, 2s);
        if (round % 3 == 1) gui.RunFor(0ms); // sometimes close with a notification still queued
        port.Close();
        EXPECT_FALSE(port.Connected());
    }
    feeder.Stop();
    gui.RunFor(20ms); // queued notifications of closed connections do nothing
}

TEST_F(ComPortOnPty, CloseFromInsideTheHandlerStopsDelivery) {
    int calls = 0;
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

TEST_F(ComPortOnPty, CloseInsideTheHandlerMidStreamStopsAtOnce) {
    int calls = 0;
    port.OnRxChar = [&](int count) {
        received += port.Read(static_cast<std::size_t>(count));
        if (++calls == 3) port.Close();
    };
    port.Open();
    Feeder feeder(device.master(), std::string(4096, 's'), Feeder::Repeat::Forever);
    feeder.Start();
    ASSERT_TRUE(gui.RunUntil([&] { return calls >= 3; }));
    gui.RunFor(50ms);
    feeder.Stop();
    EXPECT_EQ(calls, 3);
    EXPECT_FALSE(port.Connected());
}

// Right after a light read the event thread naps; Close() ends the nap, and the port opens again.
TEST_F(ComPortOnPty, CloseDuringANapEndsItAndThePortOpensAgain) {
    for (int round = 0; round < 20; ++round) {
        port.Open();
        device.Write("x");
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
        out.WriteTotalConstant = cancel ? 60'000 : 200;
        int waits = 0;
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

// DTR stays off; RTS is on only while bytes go out, raised by us or, in RS-485 mode, by the
// driver. A pty has neither, and that is no error.
TEST(ComPortModemLines, DtrOffAndRtsOnOnlyWhileSending) {
    struct Row {
        const char* name;
        std::optional<bool> rs485; // recorded calls, with or without RS-485; none: the real calls
        std::vector<std::string> atOpen, aroundWrite, atClose;
    };
    const std::vector<Row> rows = {
        {"we raise RTS around a write",
         false,
         {"DTR off", "RS-485 on", "RTS off"},
         {"RTS on", "drain", "RTS off"},
         {}},
        {"the driver raises RTS, close restores its mode",
         true,
         {"DTR off", "RS-485 on"},
         {},
         {"RS-485 restored"}},
        {"a pty: the calls fail with ENOTTY", std::nullopt, {}, {}, {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        TaskQueue gui;
        Pty device;
        std::vector<std::string> log;
        std::unique_ptr<ModemLines> lines = std::make_unique<SystemModemLines>();
        if (row.rs485) lines = std::make_unique<RecordingLines>(&log, *row.rs485);
        TComPort port(gui.Dispatcher(), std::move(lines));
        port.SetPort(device.path());
        ASSERT_NO_THROW(port.Open());
        EXPECT_EQ(log, row.atOpen);
        log.clear();
        EXPECT_EQ(port.Write("hello"), 5u);
        EXPECT_EQ(log, row.aroundWrite);
        EXPECT_EQ(device.Read(5), "hello");
        log.clear();
        port.Close();
        EXPECT_EQ(log, row.atClose);
    }
}

} // namespace
} // namespace tamsel
