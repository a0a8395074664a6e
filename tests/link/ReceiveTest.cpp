// SPDX-License-Identifier: GPL-3.0-or-later
// Receiving: streams whole and in order, the notification counts, a full queue, arrival
// stamps, light streams, and what a hang-up or a failing handler leaves behind.
#include "PortOnPty.h"

#include "link/ComPort.h"
#include "link/RxHandoff.h"
#include "support/Pty.h"

#include <cerrno>
#include <gtest/gtest.h>
#include <random>
#include <thread>
#include <vector>

using namespace std::chrono_literals;

namespace tamsel {
namespace {

using test::ComPortOnPty;
using test::Feeder;
using test::Pty;

// Numbers with commas, a line end after every seventh: a stream whose order can be checked.
std::string NumberedStream(std::size_t size) {
    std::string stream;
    for (int i = 0; stream.size() < size; ++i)
        stream += std::to_string(i) + (i % 7 ? "," : "\r\n");
    return stream;
}

TEST_F(ComPortOnPty, ALongStreamArrivesWholeAndInOrder) {
    const std::string stream = NumberedStream(1'000'000);
    port.Open();
    Feeder feeder(device.master(), stream);
    feeder.Start();
    ASSERT_TRUE(Receive(stream.size())) << received.size() << " of " << stream.size();
    EXPECT_TRUE(received == stream);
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
    EXPECT_EQ(counts, std::vector<int>{6});
}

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
    device.CloseMaster();
    ASSERT_TRUE(gui.RunUntil([&] { return !reports.empty(); }));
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

// A window far behind when the device goes away: the handler is slow, so delivery spans many
// notifications. What the port took from the device reaches the handler, in order, and the loss
// is reported once, after the last byte, as if the device had only gone quiet.
class ComPortHangUp : public ComPortOnPty {
protected:
    int reports = 0;
    std::size_t deliveredAtReport = 0;
    int callsAfterReport = 0;

    void SetUp() override {
        ComPortOnPty::SetUp();
        port.OnRxChar = [this](int count) {
            if (reports > 0) ++callsAfterReport;
            received += port.Read(static_cast<std::size_t>(count));
            std::this_thread::sleep_for(3ms); // longer than half a notification's time slice
        };
        port.OnLinkLost = [this](std::exception_ptr) {
            ++reports;
            deliveredAtReport = received.size();
        };
    }

    // The window thread is held up (no task runs) until the port has queued `count` bytes.
    bool QueuedWithoutDelivering(std::size_t count) {
        for (int i = 0; i < 4000 && port.InputCount() < count; ++i)
            std::this_thread::sleep_for(5ms);
        return port.InputCount() >= count;
    }

    void ExpectOneReportAfterTheLastByte() {
        ASSERT_TRUE(gui.RunUntil([&] { return reports > 0; }, 60s));
        gui.RunFor(100ms);
        EXPECT_EQ(reports, 1);
        EXPECT_EQ(callsAfterReport, 0);
        EXPECT_EQ(deliveredAtReport, received.size());
        EXPECT_FALSE(port.Connected());
    }
};

TEST_F(ComPortHangUp, EveryQueuedByteIsDeliveredBeforeTheReport) {
    const std::string stream = NumberedStream(3 << 20); // fits in the input queue
    port.Open();
    device.Write(stream);
    ASSERT_TRUE(QueuedWithoutDelivering(stream.size()));
    device.CloseMaster();
    ExpectOneReportAfterTheLastByte();
    EXPECT_EQ(received.size(), stream.size());
    EXPECT_TRUE(received == stream);
}

// The queue is full and the line holds the rest back when the device goes away: the event thread
// goes on reading as room appears until the line reports the hang-up. A pty drops what it still
// held at that moment, a few KiB; the whole queue must arrive.
TEST_F(ComPortHangUp, WithTheQueueFullEveryQueuedByteIsDeliveredBeforeTheReport) {
    constexpr std::size_t kLineHoldsAtMost = 64 * 1024;
    const std::string stream = NumberedStream(8 << 20);
    port.Open();
    Feeder feeder(device.master(), stream);
    feeder.Start();
    ASSERT_TRUE(QueuedWithoutDelivering(port.InputQueueLimit));
    const int refusedBefore = feeder.refusals;
    for (int i = 0; i < 2000 && feeder.refusals == refusedBefore; ++i)
        std::this_thread::sleep_for(5ms);
    ASSERT_GT(feeder.refusals, refusedBefore); // the line holds the rest back
    feeder.Stop();
    device.CloseMaster();
    ExpectOneReportAfterTheLastByte();
    EXPECT_GE(received.size(), port.InputQueueLimit);
    EXPECT_GE(received.size() + kLineHoldsAtMost, feeder.written.load());
    EXPECT_TRUE(stream.compare(0, received.size(), received) == 0); // in order, nothing missing
}

// The handler takes nothing (its busy guard is set) and the queue is full: no room will come, so
// the hang-up is reported without waiting for it.
TEST_F(ComPortOnPty, AHangUpIsReportedWhileAFullQueueWaitsForAHandlerThatTakesNothing) {
    constexpr std::size_t kLimit = 4096;
    port.InputQueueLimit = kLimit;
    int calls = 0, reports = 0;
    port.OnRxChar = [&](int) { ++calls; };
    port.OnLinkLost = [&](std::exception_ptr) { ++reports; };
    port.Open();
    Feeder feeder(device.master(), NumberedStream(64 * 1024));
    feeder.Start();
    ASSERT_TRUE(Eventually([&] { return port.InputCount() == kLimit; }));
    feeder.Stop();
    const int callsBefore = calls;
    device.CloseMaster();
    ASSERT_TRUE(gui.RunUntil([&] { return reports > 0; }));
    gui.RunFor(100ms);
    EXPECT_EQ(reports, 1);
    EXPECT_EQ(calls, callsBefore); // the refused bytes are not offered again
    EXPECT_FALSE(port.Connected());
}

TEST_F(ComPortOnPty, AFullQueueStopsReadingAndResumesWhenReadMakesRoom) {
    constexpr std::size_t kLimit = 4096;
    port.InputQueueLimit = kLimit;
    std::size_t largestCount = 0;
    port.OnRxChar = [&](int count) { largestCount = std::max(largestCount, std::size_t(count)); };
    port.Open();
    const std::string stream = NumberedStream(256 * 1024);
    Feeder feeder(device.master(), stream);
    feeder.Start();
    ASSERT_TRUE(Eventually([&] { return port.InputCount() == kLimit; }));
    const int refusedBefore = feeder.refusals;
    ASSERT_TRUE(Eventually([&] { return feeder.refusals > refusedBefore; }));
    EXPECT_EQ(port.InputCount(), kLimit); // the line holds the rest back
    EXPECT_LT(feeder.written, stream.size());
    EXPECT_LE(largestCount, kLimit);

    port.OnRxChar = [&](int count) {
        largestCount = std::max(largestCount, std::size_t(count));
        received += port.Read(static_cast<std::size_t>(count));
    };
    received = port.Read(kLimit); // room again: the event thread goes on reading
    ASSERT_TRUE(Receive(stream.size())) << received.size();
    EXPECT_TRUE(received == stream);
    EXPECT_LE(largestCount, kLimit);
}

TEST_F(ComPortOnPty, CountAndReadAgreeAndAStreamArrivesWholeWithASlowHandler) {
    port.InputQueueLimit = 4 * TComPort::kMaxRxCount;
    std::mt19937 random(7);
    int disagreements = 0;
    port.OnRxChar = [&](int count) {
        // The event thread may have queued more since the count was taken, never less.
        EXPECT_GE(port.InputCount(), std::size_t(count));
        EXPECT_LE(std::size_t(count), TComPort::kMaxRxCount);
        const std::size_t first = random() % (std::size_t(count) + 1); // sometimes in two reads
        std::string got = port.Read(first);
        got += port.Read(std::size_t(count) - first);
        if (got.size() != std::size_t(count)) ++disagreements;
        received += got;
        if (random() % 4 == 0) std::this_thread::sleep_for(std::chrono::microseconds(random() % 2000));
    };
    port.Open();
    const std::string stream = NumberedStream(1'000'000);
    Feeder feeder(device.master(), stream);
    feeder.Start();
    ASSERT_TRUE(Receive(stream.size())) << received.size() << " of " << stream.size();
    EXPECT_EQ(disagreements, 0);
    EXPECT_TRUE(received == stream);
}

TEST_F(ComPortOnPty, ReadArrivalIsWhenTheFirstReturnedByteCameIn) {
    bool busy = true;
    port.OnRxChar = [&](int count) {
        if (!busy) received += port.Read(static_cast<std::size_t>(count));
    };
    port.Open();
    EXPECT_EQ(port.ReadArrival(), std::chrono::system_clock::time_point{});
    const auto beforeFirst = std::chrono::system_clock::now();
    device.Write("ab");
    ASSERT_TRUE(Eventually([&] { return port.InputCount() == 2; }));
    const auto afterFirst = std::chrono::system_clock::now();
    device.Write("cd");
    ASSERT_TRUE(Eventually([&] { return port.InputCount() == 4; }));
    const auto afterSecond = std::chrono::system_clock::now();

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
        LightStreamRule rule;
        for (const Read& read : row.reads) {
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

} // namespace
} // namespace tamsel
