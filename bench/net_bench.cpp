// SPDX-License-Identifier: GPL-3.0-or-later
// Network ports: Debian's ser2net on loopback with a pty behind it, RFC 2217.
// 1. Receive rate at 32-byte lines: our TComPort (telnet decoding, input queue, hand-off) against
//    a plain socket reader draining the same ser2net, in turns, in one run (goal >= 80 %).
// 2. The real window on that port and on a local pty, same stream: resident memory per line
//    (goal: as for the local port).
// 3. A connected port left idle: wake-ups of the whole process (goal: 0/s).
//
//   build/bench/net_bench [--quick] [--mb N] [--rounds N] [--seconds S]
#include "Args.h"
#include "EndToEnd.h"
#include "Feed.h"
#include "Median.h"
#include "ProcStats.h"
#include "link/ComPort.h"
#include "support/NetServers.h"
#include "support/Pty.h"
#include "support/TaskQueue.h"

#include <QApplication>
#include <chrono>
#include <cstdio>
#include <memory>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace tamsel;
using namespace tamsel::bench;

namespace {

using Clock = std::chrono::steady_clock;
constexpr std::size_t kLength = 32;

// The stream: numbered 32-byte lines, then one 'Z' that marks its end for both readers.
std::string Stream(std::size_t lines) {
    return NumberedLines(lines, kLength) + "Z";
}

double Mbps(std::size_t bytes, Clock::duration took) {
    return static_cast<double>(bytes) / 1e6 / std::chrono::duration<double>(took).count();
}

// Our port, its notifications run by this thread as the window's GUI thread would run them.
double PortRate(test::Ser2net& server, const std::string& stream) {
    test::TaskQueue gui;
    TComPort port(gui.Dispatcher());
    port.SetPort(server.Url());
    bool end = false;
    port.OnRxChar = [&](int count) {
        const std::string bytes = port.Read(static_cast<std::size_t>(count));
        end = end || bytes.find('Z') != std::string::npos;
    };
    port.Open();
    server.WaitForDevice();
    test::Feeder feeder(server.Device().master(), stream);
    const auto start = Clock::now();
    feeder.Start();
    gui.RunUntil([&] { return end; }, std::chrono::minutes(2));
    const auto took = Clock::now() - start;
    feeder.Join();
    return end ? Mbps(stream.size(), took) : 0;
}

// A plain blocking socket read loop on the same server, answering no telnet: it only counts.
double PlainRate(test::Ser2net& server, const std::string& stream) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<std::uint16_t>(server.Port()));
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) return 0;
    server.WaitForDevice();
    test::Feeder feeder(server.Device().master(), stream);
    const auto start = Clock::now();
    feeder.Start();
    std::vector<char> buffer(64 * 1024);
    bool end = false;
    while (!end) {
        const ssize_t n = ::read(fd, buffer.data(), buffer.size());
        if (n <= 0) break;
        end =
            std::string_view(buffer.data(), static_cast<std::size_t>(n)).find('Z') != std::string_view::npos;
    }
    const auto took = Clock::now() - start;
    feeder.Join();
    ::close(fd);
    return end ? Mbps(stream.size(), took) : 0;
}

void RateTable(double mb, int rounds) {
    const std::size_t lines = static_cast<std::size_t>(mb * 1e6) / kLength;
    const std::string stream = Stream(lines);
    test::Ser2net server(test::Ser2net::Mode::Rfc2217);
    std::vector<double> ours, plain, ratios;
    for (int i = 0; i < rounds; ++i) { // in turns, so a slow spell of the machine hits both
        plain.push_back(PlainRate(server, stream));
        ours.push_back(PortRate(server, stream));
        ratios.push_back(plain.back() > 0 ? ours.back() / plain.back() : 0);
    }
    std::printf("Receive through ser2net (RFC 2217, loopback), %.0f MB of %zu-byte lines, median of %d\n\n",
                mb, kLength, rounds);
    std::printf("| reader | MB/s | lines/s |\n|---|---|---|\n");
    std::printf("| plain socket read loop | %.1f | %.0f |\n", Median(plain), Median(plain) * 1e6 / kLength);
    std::printf("| TComPort rfc2217:// | %.1f | %.0f |\n\n", Median(ours), Median(ours) * 1e6 / kLength);
    std::printf("TComPort / plain reader: %.0f %% (goal >= 80 %%)\n\n", 100 * Median(ratios));
}

void MemoryTable(std::size_t lines) {
    std::unique_ptr<test::Ser2net> server;
    const auto overNetwork = [&server](const std::string& pty) {
        server = std::make_unique<test::Ser2net>(test::Ser2net::Mode::Rfc2217, 0, pty);
        return NewWindow(server->Url());
    };
    const Result local = EndToEnd(NewWindow, lines, kLength);
    const Result net = EndToEnd(overNetwork, lines, kLength);
    server.reset();
    std::printf("The window, %zu lines of %zu bytes\n\n", lines, kLength);
    std::printf("| port | lines/s | resident B/line | exact |\n|---|---|---|---|\n");
    std::printf("| local pty | %.0f | %.1f | %s |\n", local.linesPerSecond, local.rssPerLine,
                local.exact ? "yes" : "NO");
    std::printf("| rfc2217:// through ser2net | %.0f | %.1f | %s |\n\n", net.linesPerSecond, net.rssPerLine,
                net.exact ? "yes" : "NO");
}

void IdleTable(double seconds) {
    test::Ser2net server(test::Ser2net::Mode::Rfc2217);
    test::TaskQueue gui;
    TComPort port(gui.Dispatcher());
    port.SetPort(server.Url());
    port.OnRxChar = [&](int count) { port.Read(static_cast<std::size_t>(count)); };
    port.Open();
    gui.RunFor(std::chrono::milliseconds(300)); // the server's greetings are answered and done
    ThreadTotals totals(::getpid());
    totals.Start();
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    totals.Sample();
    const auto byName = totals.ByName();
    const auto serial = byName.find(TComPort::kEventThreadName);
    std::printf("A connected rfc2217:// port left idle for %.0f s (goal: 0 wake-ups/s)\n\n", seconds);
    std::printf("| threads | wake-ups/s |\n|---|---|\n");
    std::printf("| %s | %.2f |\n", TComPort::kEventThreadName,
                serial == byName.end() ? -1.0 : static_cast<double>(serial->second.switches) / seconds);
    // The main thread sleeps in this loop only once, at its end: count everything else.
    std::uint64_t others = 0;
    for (const auto& [name, share] : byName)
        if (name != TComPort::kEventThreadName) others += share.switches;
    std::printf("| all others of this process (the sleeping main thread's own wake-up included) | %.2f |\n\n",
                static_cast<double>(others) / seconds);
}

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const bool quick = HasFlag(argc, argv, "--quick");
    RateTable(Arg(argc, argv, "--mb", quick ? 8 : 32),
              static_cast<int>(Arg(argc, argv, "--rounds", quick ? 3 : 5)));
    MemoryTable(quick ? 200'000 : 1'000'000);
    IdleTable(Arg(argc, argv, "--seconds", quick ? 3 : 10));
}
