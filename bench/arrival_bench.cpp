// SPDX-License-Identifier: GPL-3.0-or-later
// Arrival times benchmark: the memory the arrival stamps cost per received line when a pty
// streams 32-byte lines into the real window as fast as it takes them (against the 1 byte per
// line goal, which is for streams), and when a device sends one line at a time with pauses
// between (shown beside it: a device slower than a delivery's 20 ms costs a stamp per line).
//
//   bench/run                   (runs it with the other benchmarks)
//   build/bench/arrival_bench [--mb N] [--quick]
#include "Args.h"
#include "Feed.h"
#include "app/TamselMain.h"
#include "pane/ArrivalColumn.h"
#include "pane/OutputPane.h"
#include "support/Pty.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QPushButton>
#include <chrono>
#include <cstdio>
#include <functional>
#include <thread>
#include <unistd.h>

using namespace tamsel;
using namespace tamsel::bench;

namespace {

constexpr std::size_t kLength = 32; // bytes per line as received, LF included
constexpr double kGoalBytesPerLine = 1.0;
constexpr std::size_t kStampBytes = 16;

struct Row {
    std::size_t lines = 0, stamps = 0;
    bool exact = false;
};

// Runs `feed(master)` on a thread of its own against an open window until `lines` complete
// lines have arrived.
Row Run(std::size_t lines, const std::function<void(int master)>& feed) {
    test::Pty device;
    TMainForm form([&] { return std::vector<std::string>{device.path()}; });
    form.show();
    form.OpenCOM->click();
    std::thread device_side([&] { feed(device.master()); });
    QElapsedTimer clock;
    clock.start();
    while (form.SerialIn->LineCount() < lines + 1 && clock.elapsed() < 120'000)
        QApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    device_side.join();
    Row row;
    row.lines = form.SerialIn->LineCount() - 1;
    row.stamps = form.SerialIn->findChild<ArrivalColumn*>()->Times().StampCount();
    row.exact = row.lines == lines && form.SerialIn->Store().Line(lines - 1) == LineText(lines - 1, kLength);
    return row;
}

void Print(const char* name, const Row& row, bool goalApplies) {
    const double perLine = static_cast<double>(row.stamps * kStampBytes) / static_cast<double>(row.lines);
    const char* within = !goalApplies ? "-" : perLine <= kGoalBytesPerLine ? "yes" : "no";
    const std::string goal = goalApplies ? std::to_string(static_cast<int>(kGoalBytesPerLine)) : "-";
    std::printf("| %s | %zu | %zu | %.1f | %.3f | %s | %s | %s |\n", name, row.lines, row.stamps,
                static_cast<double>(row.lines) / static_cast<double>(row.stamps), perLine, goal.c_str(),
                within, row.exact ? "yes" : "NO");
}

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const bool quick = HasFlag(argc, argv, "--quick");
    const double mb = Arg(argc, argv, "--mb", quick ? 16 : 96);
    const std::size_t streamed = static_cast<std::size_t>(mb * 1e6) / kLength;
    const std::size_t paced = quick ? 100 : 500;

    std::printf("Arrival stamps: %zu bytes each, one per delivery of the serial layer\n\n", kStampBytes);
    std::printf(
        "| stream | lines | stamps | lines per stamp | bytes per line | goal | within goal | exact |\n");
    std::printf("|---|---|---|---|---|---|---|---|\n");
    const Row stream = Run(streamed, [&](int master) {
        test::Feeder feeder(master, NumberedLines(streamed, kLength));
        feeder.Start();
        feeder.Join();
    });
    const auto linesEvery = [](std::size_t lines, int ms) {
        return Run(lines, [=](int master) {
            for (std::size_t i = 0; i < lines; ++i) {
                const std::string line = LineText(i, kLength) + '\n';
                if (::write(master, line.data(), line.size()) != static_cast<ssize_t>(line.size())) return;
                std::this_thread::sleep_for(std::chrono::milliseconds(ms));
            }
        });
    };
    Print("32-byte lines as fast as they go", stream, true);
    Print("one line every 2 ms", linesEvery(paced, 2), false);
    Print("one line every 25 ms", linesEvery(paced / 5, 25), false);
    return 0;
}
