// SPDX-License-Identifier: GPL-3.0-or-later
// TComPort on rfc2217:// and tcp:// ports, against a real ser2net on loopback with a pty as its
// device, and against servers written here for what ser2net never does.
#include "link/ComPort.h"
#include "net/ComPortOption.h"
#include "net/Telnet.h"
#include "support/ByteValues.h"
#include "support/NetServers.h"
#include "support/Pty.h"
#include "support/TaskQueue.h"

#include <atomic>
#include <cerrno>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <termios.h>
#include <thread>
#include <vector>

namespace tamsel::test {
namespace {

using namespace telnet;

// A port whose notifications run on the test thread, which also runs them while Open() waits.
class NetPort : public testing::Test {
protected:
    TaskQueue gui;
    TComPort port{gui.Dispatcher()};
    std::string received;
    std::vector<std::string> events; // "rx" per OnRxChar, "lost: <message>" per OnLinkLost

    void SetUp() override {
        port.OnRxChar = [this](int count) {
            received += port.Read(static_cast<std::size_t>(count));
            if (events.empty() || events.back() != "rx") events.push_back("rx");
        };
        port.OnLinkLost = [this](std::exception_ptr failure) {
            try {
                std::rethrow_exception(failure);
            } catch (const std::exception& e) {
                events.push_back(std::string("lost: ") + e.what());
            }
        };
        port.OnConnectWait = [this](std::chrono::milliseconds slice) {
            gui.RunFor(slice);
            return true;
        };
    }

    bool Receive(std::size_t count) {
        return gui.RunUntil([&] { return received.size() >= count; }, std::chrono::seconds(10));
    }
    bool Lost() {
        return gui.RunUntil([&] { return !events.empty() && events.back().starts_with("lost"); },
                            std::chrono::seconds(10));
    }
    int OpenFailure() {
        try {
            port.Open();
        } catch (const EComPort& e) {
            return e.ErrorCode();
        }
        return 0;
    }
};

class ThroughSer2net : public NetPort, public testing::WithParamInterface<Ser2net::Mode> {};

TEST_P(ThroughSer2net, EveryByteValuePassesBothWays) {
    Ser2net server(GetParam());
    port.SetPort(server.Url());
    port.Open();
    ASSERT_TRUE(server.WaitForDevice());
    std::string many;
    for (int i = 0; i < 64; ++i)
        many += AllByteValues();
    server.Device().Write(many);
    ASSERT_TRUE(Receive(many.size()));
    EXPECT_EQ(received, many);

    EXPECT_EQ(port.Write(many), many.size());
    EXPECT_EQ(server.Device().Read(many.size(), 10000), many);
}

INSTANTIATE_TEST_SUITE_P(Modes, ThroughSer2net,
                         testing::Values(Ser2net::Mode::Rfc2217, Ser2net::Mode::RawTcp), [](const auto& row) {
                             return row.param == Ser2net::Mode::Rfc2217 ? "rfc2217" : "tcp";
                         });

TEST_F(NetPort, ARateSetOverRfc2217ReachesTheDevice) {
    Ser2net server(Ser2net::Mode::Rfc2217);
    port.SetPort(server.Url());
    port.Open();
    for (auto [rate, speed] :
         {std::pair{57600, B57600}, std::pair{1200, B1200}, std::pair{115200, B115200}}) {
        port.SetBitsPerSecond(rate);
        termios t{};
        ASSERT_EQ(::tcgetattr(server.Device().master(), &t), 0);
        EXPECT_EQ(::cfgetospeed(&t), speed) << rate;
        EXPECT_EQ(t.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
        EXPECT_EQ(t.c_cflag & (PARENB | CSTOPB | CRTSCTS), 0u);
        EXPECT_EQ(t.c_iflag & (IXON | IXOFF), 0u);
    }
    EXPECT_EQ(port.BitsPerSecond(), 115200);
}

TEST_F(NetPort, UnansweredModemControlLeavesTheLineStateUnknown) {
    Ser2net server(Ser2net::Mode::Rfc2217); // a pty has no modem lines: ser2net never answers
    port.SetPort(server.Url());
    port.Open();
    port.SetDtr(true);
    EXPECT_TRUE(port.HasModemLines());
    EXPECT_NE(port.StatusNote().find("line state unknown"), std::string::npos) << port.StatusNote();
}

TEST_F(NetPort, RawTcpSaysTheRateDoesNotApply) {
    Ser2net server(Ser2net::Mode::RawTcp);
    port.SetPort(server.Url());
    port.Open();
    EXPECT_NO_THROW(port.SetBitsPerSecond(57600));
    EXPECT_FALSE(port.HasModemLines());
    EXPECT_EQ(port.StatusNote(), "raw TCP, the rate list does not apply");
}

TEST_F(NetPort, ARefusedConnectionFailsTheOpen) {
    port.SetPort("rfc2217://127.0.0.1:" + std::to_string(FreeLoopbackPort()));
    EXPECT_EQ(OpenFailure(), ECONNREFUSED);
    EXPECT_FALSE(port.Connected());
}

TEST_F(NetPort, AHostNameIsLookedUpAndItsAddressesTriedInTurn) {
    FakeServer server([](int fd) {
        FakeServer::SendAll(fd, "named");
        FakeServer::ReadSome(fd, std::size_t{1} << 30);
    });
    std::string url = server.Url("tcp");
    url.replace(url.find("127.0.0.1"), 9, "localhost"); // ::1 may come first: nothing listens there
    port.SetPort(url); // a name: looked up on a thread of its own while Open() waits
    port.Open();
    ASSERT_TRUE(Receive(5));
    EXPECT_EQ(received, "named");
    port.Close();
}

TEST_F(NetPort, AFailedOpenLeavesNoDescriptorOpen) {
    struct Case {
        const char* what;
        std::function<void(int fd)> server; // none: nothing listens
        const char* scheme;
        bool cancel; // Close() from the first wait
    };
    const auto silent = [](int fd) { FakeServer::ReadSome(fd, std::size_t{1} << 30); };
    const Case cases[] = {
        {"refused", nullptr, "rfc2217", false},
        {"no answer to COM port control", silent, "rfc2217", false},
        {"COM port control refused",
         [](int fd) {
             FakeServer::SendAll(fd, std::string{char(kIac), char(kDont), char(kComPortOption)});
             FakeServer::ReadSome(fd, std::size_t{1} << 30);
         },
         "rfc2217", false},
        {"closed while the server is asked", silent, "rfc2217", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const int before = DescriptorCount();
        {
            std::unique_ptr<FakeServer> server;
            if (c.server) server = std::make_unique<FakeServer>(c.server);
            port.SetPort(server
                             ? server->Url(c.scheme)
                             : std::string(c.scheme) + "://127.0.0.1:" + std::to_string(FreeLoopbackPort()));
            int waits = 0;
            port.OnConnectWait = [&](std::chrono::milliseconds slice) {
                if (c.cancel && port.Connected() && ++waits == 1) port.Close();
                gui.RunFor(slice);
                return true;
            };
            EXPECT_NE(OpenFailure(), 0);
            EXPECT_FALSE(port.Connected());
        }
        EXPECT_EQ(DescriptorCount(), before);
    }
}

TEST_F(NetPort, AMalformedNameFailsTheOpen) {
    port.SetPort("tcp://127.0.0.1");
    EXPECT_EQ(OpenFailure(), EINVAL);
}

TEST_F(NetPort, ClosingWhileConnectingCancels) {
    port.SetPort("tcp://127.0.0.1:" + std::to_string(FreeLoopbackPort()));
    // The first wait of the connect closes the port; the name is numeric, the connect refused
    // at once or cancelled: either way the port stays closed.
    port.OnConnectWait = [this](std::chrono::milliseconds) {
        port.Close();
        EXPECT_EQ(OpenFailure(), 0); // a nested Open() is not an open
        return true;
    };
    const int error = OpenFailure();
    EXPECT_TRUE(error == ECANCELED || error == ECONNREFUSED) << error;
    EXPECT_FALSE(port.Connected());
    EXPECT_FALSE(port.Opening());
}

TEST_F(NetPort, AServerKilledMidStreamIsReportedOnceAfterItsBytes) {
    Ser2net server(Ser2net::Mode::Rfc2217);
    port.SetPort(server.Url());
    port.Open();
    ASSERT_TRUE(server.WaitForDevice());
    const std::string lines = std::string(100000, 'x');
    server.Device().Write(lines);
    ASSERT_TRUE(Receive(lines.size()));
    server.Kill();
    ASSERT_TRUE(Lost());
    gui.RunFor(std::chrono::milliseconds(200));
    EXPECT_EQ(received, lines);
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0], "rx");
    EXPECT_TRUE(events[1].starts_with("lost: ReadFile function failed")) << events[1];
    EXPECT_FALSE(port.Connected());
}

// ---- Servers that misbehave

// What a well-behaved RFC 2217 server says when the client offers COM port control: it agrees,
// then confirms `count` rate requests (rates without a byte 255) with the rate asked for.
void AnswerRates(int fd, int count) {
    FakeServer::SendAll(fd, std::string{char(kIac), char(kDo), char(kComPortOption)});
    const std::string ask{char(kIac), char(kSb), char(kComPortOption), char(1)};
    std::string got;
    for (int answered = 0; answered < count;) {
        const std::string byte = FakeServer::ReadSome(fd, 1);
        if (byte.empty()) return;
        got += byte;
        const std::size_t at = got.find(ask);
        if (at == std::string::npos || got.size() < at + 10) continue;
        std::string answer = got.substr(at, 10);
        answer[3] = static_cast<char>(rfc2217::kServerOffset + 1);
        FakeServer::SendAll(fd, answer);
        got.clear();
        ++answered;
    }
}

// A server that agrees to COM port control and answers each request whose command and value
// `answers` takes with the value asked for, until the client closes.
void AnswerRequests(int fd, const std::function<bool(std::uint8_t command, std::uint8_t value)>& answers) {
    FakeServer::SendAll(fd, std::string{char(kIac), char(kDo), char(kComPortOption)});
    const std::string start{char(kIac), char(kSb), char(kComPortOption)}, end{char(kIac), char(kSe)};
    std::string got;
    for (;;) {
        const std::string byte = FakeServer::ReadSome(fd, 1);
        if (byte.empty()) return;
        got += byte;
        const std::size_t at = got.find(start), stop = got.find(end, at == std::string::npos ? 0 : at);
        if (at == std::string::npos || stop == std::string::npos) continue;
        std::string answer = got.substr(at, stop + end.size() - at);
        got.clear();
        const auto command = static_cast<std::uint8_t>(answer[3]);
        if (!answers(command, static_cast<std::uint8_t>(answer[4]))) continue;
        answer[3] = static_cast<char>(rfc2217::kServerOffset + command);
        FakeServer::SendAll(fd, answer);
    }
}

TEST_F(NetPort, TheLineStateIsKnownOnlyWhenTheServerAnsweredEveryControlRequest) {
    using rfc2217::Control;
    constexpr auto kSetControl = static_cast<std::uint8_t>(rfc2217::Command::SetControl);
    struct Case {
        const char* server;
        std::function<bool(std::uint8_t command, std::uint8_t value)> answers;
        bool unknown; // the status says the line state is unknown
    };
    const auto isLine = [](std::uint8_t value) {
        for (const Control c : {Control::DtrOn, Control::DtrOff, Control::RtsOn, Control::RtsOff})
            if (value == static_cast<std::uint8_t>(c)) return true;
        return false;
    };
    const Case cases[] = {
        {"answers every request", [](std::uint8_t, std::uint8_t) { return true; }, false},
        {"answers all but DTR/RTS",
         [&](std::uint8_t command, std::uint8_t value) { return command != kSetControl || !isLine(value); },
         true},
        {"answers all but flow control",
         [](std::uint8_t command, std::uint8_t value) {
             return command != kSetControl || value != static_cast<std::uint8_t>(Control::NoFlowControl);
         },
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.server);
        FakeServer server([&c](int fd) { AnswerRequests(fd, c.answers); });
        port.SetPort(server.Url("rfc2217"));
        port.Open(); // DTR, RTS and flow control are asked before the rate: answered before its answer
        EXPECT_EQ(port.StatusNote().find("line state unknown") != std::string::npos, c.unknown)
            << port.StatusNote();
        port.Close();
    }
}

TEST_F(NetPort, AServerThatNeverAnswersFailsTheOpenWithinItsBound) {
    struct Case {
        bool agrees;      // to COM port control
        const char* says; // what the failure says the server did not do
    };
    for (const Case& c :
         {Case{false, "did not agree to COM port control"}, Case{true, "did not confirm the rate"}}) {
        SCOPED_TRACE(c.says);
        FakeServer server([&c](int fd) {
            if (c.agrees) FakeServer::SendAll(fd, std::string{char(kIac), char(kDo), char(kComPortOption)});
            FakeServer::ReadSome(fd, std::size_t{1} << 30);
        });
        port.SetPort(server.Url("rfc2217"));
        try {
            port.Open();
            ADD_FAILURE() << "opened";
        } catch (const EComPort& e) {
            EXPECT_EQ(e.Operation(), ComOperation::SetState);
            EXPECT_EQ(e.ErrorCode(), ETIMEDOUT);
            EXPECT_NE(e.Detail().find(c.says), std::string::npos) << e.Detail();
        }
        EXPECT_FALSE(port.Connected());
    }
}

TEST_F(NetPort, AServerThatClosesWhileAskedFailsTheOpenOnce) {
    struct Case {
        const char* when;
        bool agrees; // to COM port control, before it closes
    };
    for (const Case& c : {Case{"before it agreed", false}, Case{"before it confirmed the rate", true}}) {
        SCOPED_TRACE(c.when);
        events.clear();
        FakeServer server([&c](int fd) {
            if (c.agrees) FakeServer::SendAll(fd, std::string{char(kIac), char(kDo), char(kComPortOption)});
        });
        port.SetPort(server.Url("rfc2217"));
        try {
            port.Open();
            ADD_FAILURE() << "opened";
        } catch (const EComPort& e) {
            // The close is read (the open fails with the server's close), or a request sent after it
            // fails first (SetCommState, EPIPE): either way one failure, with the errno.
            const bool read = e.Operation() == ComOperation::Open && e.ErrorCode() == ECONNRESET;
            const bool sent = e.Operation() == ComOperation::SetState &&
                              (e.ErrorCode() == EPIPE || e.ErrorCode() == ECONNRESET);
            EXPECT_TRUE(read || sent) << e.what();
        }
        gui.RunFor(std::chrono::milliseconds(100));
        EXPECT_EQ(events, std::vector<std::string>{}); // the port never opened: nothing was lost
        EXPECT_FALSE(port.Connected());
    }
}

TEST_F(NetPort, AServerWithoutComPortControlFailsTheOpenWithAHint) {
    FakeServer server([](int fd) {
        FakeServer::SendAll(fd, std::string{char(kIac), char(kDont), char(kComPortOption)});
        FakeServer::ReadSome(fd, std::size_t{1} << 30);
    });
    port.SetPort(server.Url("rfc2217"));
    EXPECT_EQ(OpenFailure(), EPROTONOSUPPORT);
    EXPECT_FALSE(port.Connected());
}

TEST_F(NetPort, AServerThatClosesIsReportedOnceAfterEveryByteItSent) {
    for (const char* scheme : {"rfc2217", "tcp"}) {
        SCOPED_TRACE(scheme);
        received.clear();
        events.clear();
        std::string all;
        for (int i = 0; i < 4096; ++i)
            all += AllByteValues();
        const bool telnet = std::string(scheme) == "rfc2217";
        FakeServer server([&](int fd) {
            if (telnet) AnswerRates(fd, 1);
            FakeServer::ReadUntil(fd, "go"); // the port is open
            std::string wire;
            if (telnet)
                AppendEscaped(wire, all);
            else
                wire = all;
            FakeServer::SendAll(fd, wire);
            // Closes its side, and reads on until the port closes: a close with unread bytes
            // would reset the connection, and a reset drops what the client had not read yet.
            ::shutdown(fd, SHUT_WR);
            FakeServer::ReadSome(fd, std::size_t{1} << 30);
        });
        port.SetPort(server.Url(scheme));
        port.Open();
        port.Write("go");
        ASSERT_TRUE(Lost());
        gui.RunFor(std::chrono::milliseconds(100));
        EXPECT_EQ(received.size(), all.size());
        EXPECT_TRUE(received == all);
        ASSERT_EQ(events.size(), 2u);
        EXPECT_EQ(events[1],
                  "lost: ReadFile function failed (win error code: " + std::to_string(ECONNRESET) + ")");
        EXPECT_FALSE(port.Connected());
    }
}

TEST_F(NetPort, WhatWaitedForASlowServerGoesOutWhenItReadsAgain) {
    // The server reads nothing until the socket is full, then reads on: a request queued
    // meanwhile must reach it although nothing more is sent after it.
    std::atomic<bool> readAgain{false}, gotIt{false};
    const std::string dtrOn = rfc2217::SetControl(rfc2217::Control::DtrOn);
    FakeServer server([&](int fd) {
        AnswerRates(fd, 1);
        while (!readAgain)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        std::string tail;
        char buf[4096];
        for (ssize_t n; (n = ::recv(fd, buf, sizeof buf, 0)) > 0;) {
            tail = tail.substr(tail.size() > 64 ? tail.size() - 64 : 0) +
                   std::string(buf, static_cast<std::size_t>(n));
            if (tail.find(dtrOn) != std::string::npos) gotIt = true;
        }
    });
    port.SetPort(server.Url("rfc2217"));
    port.Open();
    port.OnWriteWait = [](std::size_t, std::chrono::milliseconds slice) { return slice.count() == 0; };
    const std::size_t sent = port.Write(std::string(std::size_t{64} << 20, 'x')); // until the socket is full
    ASSERT_LT(sent, std::size_t{64} << 20);
    port.SetDtr(true); // queued: the socket takes nothing now
    readAgain = true;
    for (int i = 0; i < 2000 && !gotIt; ++i) // the server's thread sets it: look every 10 ms
        gui.RunFor(std::chrono::milliseconds(10));
    EXPECT_TRUE(gotIt);
    port.Close();
}

TEST_F(NetPort, AnEndlessSubNegotiationEndsTheConnectionAfterTheData) {
    FakeServer server([](int fd) {
        AnswerRates(fd, 1);
        FakeServer::ReadUntil(fd, "go"); // the port is open
        FakeServer::SendAll(fd, "before");
        std::string endless{char(kIac), char(kSb), char(kComPortOption)};
        endless.append(1 << 20, 'x');
        FakeServer::SendAll(fd, endless);
        FakeServer::ReadSome(fd, std::size_t{1} << 30); // the port ends the connection, not the server
    });
    port.SetPort(server.Url("rfc2217"));
    port.Open();
    port.Write("go");
    ASSERT_TRUE(Lost());
    EXPECT_EQ(received, "before");
    EXPECT_NE(events.back().find("ReadFile function failed (win error code: " + std::to_string(EPROTO)),
              std::string::npos)
        << events.back();
}

TEST_F(NetPort, RepeatedRequestsForAnUnknownOptionAreRefusedOnce) {
    std::atomic<bool> done{false};
    std::string replies;
    FakeServer server([&](int fd) {
        AnswerRates(fd, 1);
        std::string flood;
        for (int i = 0; i < 10000; ++i)
            flood += std::string{char(kIac), char(kDo), char(99)};
        FakeServer::SendAll(fd, flood + "end");
        replies = FakeServer::ReadSome(fd, 3);
        done = true;
        FakeServer::ReadSome(fd, std::size_t{1} << 30);
    });
    port.SetPort(server.Url("rfc2217"));
    port.Open();
    ASSERT_TRUE(Receive(3));
    EXPECT_EQ(received, "end");
    ASSERT_TRUE(gui.RunUntil([&] { return done.load(); }));
    EXPECT_EQ(replies, (std::string{char(kIac), char(kWont), char(99)}));
    port.Close();
}

TEST_F(NetPort, AFloodOfServerNotificationsQueuesOneReportAtATime) {
    constexpr int kNotifications = 100000;
    FakeServer server([](int fd) {
        AnswerRates(fd, 1);
        FakeServer::ReadSome(fd, 2); // "go": the port is open
        std::string flood;
        for (int i = 0; i < kNotifications; ++i) // CTS on and off, then the line state
            flood +=
                std::string{char(kIac), char(kSb), char(kComPortOption), char(107), char(i % 2 ? 0x10 : 0),
                            char(kIac), char(kSe), char(kIac),           char(kSb), char(kComPortOption),
                            char(106),  char(0),   char(kIac),           char(kSe)};
        FakeServer::SendAll(fd, flood + "end");
        FakeServer::ReadSome(fd, std::size_t{1} << 30);
    });
    std::atomic<int> posted{0};
    TComPort counted([&](std::function<void()> task) {
        ++posted;
        gui.Post(std::move(task));
    });
    counted.OnConnectWait = port.OnConnectWait;
    counted.SetPort(server.Url("rfc2217"));
    counted.Open();
    int bits = -1;
    counted.OnModemLines = [&](int b) { bits = b; };
    posted = 0;
    counted.Write("go");
    // The window is busy meanwhile: nothing runs the tasks until the whole flood was read.
    for (int i = 0; i < 2000 && counted.InputCount() < 3; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_EQ(counted.InputCount(), 3u);
    EXPECT_LE(posted.load(), 3); // the data's notification and one report
    gui.RunFor(std::chrono::milliseconds(100));
    EXPECT_EQ(bits, TIOCM_CTS); // the last state the server sent
    EXPECT_EQ(counted.Read(3), "end");
    counted.Close();
}

TEST_F(NetPort, AFloodIsHeldBackByTheInputQueueAndLosesNothing) {
    constexpr std::size_t kTotal = 16 << 20;
    FakeServer server([](int fd) {
        const std::string block(64 * 1024, '\x55');
        for (std::size_t sent = 0; sent < kTotal && FakeServer::SendAll(fd, block); sent += block.size()) {
        }
    });
    port.InputQueueLimit = 256 * 1024;
    port.SetPort(server.Url("tcp"));
    std::size_t count = 0, most = 0;
    port.OnRxChar = [&](int) { most = std::max(most, port.InputCount()); };
    port.Open();
    // Nothing is read for a while: the queue fills to its limit, then the server is held back.
    gui.RunFor(std::chrono::milliseconds(300));
    EXPECT_LE(port.InputCount(), port.InputQueueLimit);
    port.OnRxChar = [&](int n) {
        most = std::max(most, port.InputCount());
        count += port.Read(static_cast<std::size_t>(n)).size();
    };
    count += port.Read(port.InputCount()).size();
    ASSERT_TRUE(gui.RunUntil([&] { return count >= kTotal; }, std::chrono::seconds(30)));
    EXPECT_EQ(count, kTotal);
    EXPECT_LE(most, port.InputQueueLimit);
}

} // namespace
} // namespace tamsel::test
