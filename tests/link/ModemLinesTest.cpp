// SPDX-License-Identifier: GPL-3.0-or-later
// DTR and RTS as the user sets them, board resets, break, and the watch on CTS/DSR/DCD/RI,
// through the modem-line seam.
#include "link/ComPort.h"
#include "support/FakeModemLines.h"
#include "support/Pty.h"
#include "support/TaskQueue.h"

#include <gtest/gtest.h>
#include <string>
#include <sys/ioctl.h>
#include <thread>
#include <vector>

namespace tamsel {
namespace {

using test::FakeLines;
using test::Pty;
using test::TaskQueue;
using Log = FakeLines::Log;

// A port on a pty whose modem lines are faked: line calls land in `log`, and notifications wait in
// `gui` until the test runs it. `port` is declared last so that it is destroyed first, while the
// queue, the log and the counter it uses still exist.
struct PortWithFakeLines {
    TaskQueue gui;
    Pty device;
    Log log;
    // Not owned: the port holds the fake, so this is valid only as long as `port` lives.
    FakeLines* lines;
    std::atomic<int> posted{0}; // tasks handed to the GUI thread
    std::unique_ptr<TComPort> port;

    PortWithFakeLines() {
        auto fake = std::make_unique<FakeLines>(&log);
        // The pointer must be taken before the move below empties `fake`.
        lines = fake.get();
        port = std::make_unique<TComPort>(
            [this](std::function<void()> task) {
                gui.Post(std::move(task));
                // Counted after the post, so a test that sees the number rise knows the task is
                // already in the queue.
                ++posted;
            },
            std::move(fake));
        port->SetPort(device.path());
    }
};

TEST(ModemLines, DtrAndRtsTicksApplyAtOnceAndAtTheNextOpen) {
    PortWithFakeLines p;
    p.port->Open();
    EXPECT_TRUE(p.port->HasModemLines());
    EXPECT_EQ(p.log, (Log{"DTR off", "RTS off"})); // the defaults
    p.log.clear();
    p.port->SetDtr(true);
    p.port->SetRtsChoice(true);
    EXPECT_EQ(p.log, (Log{"DTR on", "RTS on"}));
    p.port->Close();
    // Drops whatever closing logged, leaving only what the second open sets from the remembered
    // ticks.
    p.log.clear();
    p.port->Open();
    EXPECT_EQ(p.log, (Log{"DTR on", "RTS on"}));
}

// Without a choice the port raises RTS for each write, drains, and only then lowers it, so the
// line stays up until the bytes are out. With a choice, a write just drains and leaves RTS alone.
TEST(ModemLines, AnRtsChoiceReplacesRtsWhileSendingUntilItIsTakenBack) {
    PortWithFakeLines p;
    p.port->Open();
    const struct {
        std::optional<bool> choice;
        Log atChoice, aroundWrite;
    } rows[] = {
        {false, {"RTS off"}, {"drain"}},
        {true, {"RTS on"}, {"drain"}},
        {std::nullopt, {"RTS off"}, {"RTS on", "drain", "RTS off"}},
    };
    for (const auto& row : rows) {
        p.log.clear();
        // The rows share one port, so the order matters: nullopt comes after true, and its "RTS
        // off" shows the line dropping from the forced state.
        p.port->SetRtsChoice(row.choice);
        EXPECT_EQ(p.log, row.atChoice);
        p.log.clear();
        EXPECT_EQ(p.port->Write("hi"), 2u);
        EXPECT_EQ(p.device.Read(2), "hi");
        EXPECT_EQ(p.log, row.aroundWrite);
    }
}

// The last two entries of each row are the restore. Both Esp32 rows run the same sequence and
// differ only there: false and no choice end in "DTR off", "RTS off", true and true in "DTR on",
// "RTS on".
TEST(ModemLines, ResetSequencesSetTheLinesInOrderWithTheirHoldsThenPutThemBack) {
    const struct {
        TComPort::Reset how;
        bool dtr;
        std::optional<bool> rts;
        Log expected;
    } rows[] = {
        {TComPort::Reset::DtrPulse,
         false,
         std::nullopt,
         {"DTR off", "RTS off", "hold 250 ms", "DTR on", "RTS on", "hold 50 ms", "DTR off", "RTS off"}},
        {TComPort::Reset::Esp32,
         false,
         std::nullopt,
         {"DTR off", "RTS on", "hold 100 ms", "DTR off", "RTS off", "DTR off", "RTS off"}},
        {TComPort::Reset::Esp32,
         true,
         true,
         {"DTR off", "RTS on", "hold 100 ms", "DTR off", "RTS off", "DTR on", "RTS on"}},
    };
    for (const auto& row : rows) {
        PortWithFakeLines p;
        p.port->SetDtr(row.dtr);
        p.port->SetRtsChoice(row.rts);
        p.port->Open();
        // The open has already logged the user's DTR and RTS; without this they would precede the
        // sequence.
        p.log.clear();
        p.port->ResetDevice(row.how);
        EXPECT_EQ(p.log, row.expected);
    }
}

TEST(ModemLines, BreakGoesToTheDriver) {
    PortWithFakeLines p;
    p.port->SendBreak(); // closed: nothing
    EXPECT_TRUE(p.log.empty());
    p.port->Open();
    p.log.clear();
    p.port->SendBreak();
    EXPECT_EQ(p.log, (Log{"break"}));
}

// The callback runs while the test thread runs `gui`, so `seen` needs no lock. The state found at
// the open is not a change: it shows in ModemLineBits() but never in `seen`.
TEST(ModemLines, EachChangeOfTheInputLinesIsReportedOnTheGuiThreadAndCloseEndsTheWatch) {
    PortWithFakeLines p;
    std::vector<int> seen;
    p.port->OnModemLines = [&](int bits) { seen.push_back(bits); };
    p.port->Open();
    EXPECT_EQ(p.port->ModemLineBits(), TIOCM_CTS); // the state at the open
    p.lines->Change(TIOCM_CTS | TIOCM_DSR);
    // Changed again before `gui` has run at all, yet both states must arrive, each with its own
    // bits and in order.
    p.lines->Change(TIOCM_CD);
    ASSERT_TRUE(p.gui.RunUntil([&] { return seen.size() == 2; }));
    EXPECT_EQ(seen, (std::vector<int>{TIOCM_CTS | TIOCM_DSR, TIOCM_CD}));
    EXPECT_EQ(p.port->ModemLineBits(), TIOCM_CD);
    p.port->Close(); // does not hang on the waiting watch
    EXPECT_GE(p.lines->Wakes(), 1);
    EXPECT_FALSE(p.port->HasModemLines());
    p.lines->Change(TIOCM_RNG); // nobody watches any more
    // Gives a stray report time to run, so the unchanged count below means something.
    p.gui.RunFor(std::chrono::milliseconds(20));
    EXPECT_EQ(seen.size(), 2u);
}

TEST(ModemLines, AReportQueuedBeforeCloseDoesNothingAfterIt) {
    PortWithFakeLines p;
    int calls = 0;
    p.port->OnModemLines = [&](int) { ++calls; };
    p.port->Open();
    p.lines->Change(TIOCM_DSR);
    // Until the report is queued, without running it.
    for (int i = 0; i < 5000 && p.posted == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // The loop gives up after 5000 sleeps of 1 ms. Stopping here matters: with nothing queued,
    // zero calls at the end would prove nothing. Exactly 1 also shows that the open itself posted
    // no task.
    ASSERT_EQ(p.posted, 1);
    p.port->Close();
    // The task is still in the queue and runs now, after the close; it must notice that and skip
    // the callback.
    p.gui.RunFor(std::chrono::milliseconds(20));
    EXPECT_EQ(calls, 0);
}

TEST(ModemLines, APortWithoutModemLinesTakesEveryCallQuietly) {
    TaskQueue gui;
    Pty device;
    // No fake is passed, so the port has only the pty, which has no modem lines.
    TComPort port(gui.Dispatcher());
    port.SetPort(device.path());
    port.Open();
    EXPECT_FALSE(port.HasModemLines());
    EXPECT_NO_THROW(port.SetDtr(true));
    EXPECT_NO_THROW(port.SetRtsChoice(false));
    EXPECT_NO_THROW(port.ResetDevice(TComPort::Reset::DtrPulse));
    EXPECT_NO_THROW(port.SetRtsChoice(std::nullopt));
    // Not throwing is not enough: none of the calls may have closed the port either.
    EXPECT_TRUE(port.Connected());
}

} // namespace
} // namespace tamsel
