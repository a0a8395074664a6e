// SPDX-License-Identifier: GPL-3.0-or-later
// Find in the window: the find bar searches a pane of 100 MB for text it does not hold while a
// pty streams 32-byte lines into the same window; the table gives the search's time, the GUI's
// longest stall meanwhile (the largest gap between the ticks of a 5 ms timer) against the longest
// in 100 ms of the stream alone just before, and how many lines arrived during the search.
//
//   bench/run                       (runs it with the other benchmarks)
//   build/bench/find_window_bench [--mb N] [--quick]
#include "Args.h"
#include "Feed.h"
#include "app/TamselMain.h"
#include "find/FindBar.h"
#include "pane/OutputPane.h"
#include "support/Pty.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <algorithm>
#include <cstdio>

using namespace tamsel;
using namespace tamsel::bench;

namespace {

constexpr std::size_t kLength = 32; // bytes per line as received, LF included
constexpr double kGoalMs = 100.0;

struct Result {
    double searchMs = 0, maxStallMs = 0, baselineStallMs = 0;
    std::size_t received = 0;
    bool notFound = false;
};

Result SearchWhileStreaming(std::size_t paneLines, std::size_t streamLines) {
    test::Pty device;
    TMainForm form([&] { return std::vector<std::string>{device.path()}; });
    for (std::size_t i = 0; i < paneLines; ++i)
        form.SerialIn->AppendLine(LineText(i, kLength));
    form.show();
    form.OpenCOM->click();
    FindBar* bar = form.SerialIn->findChild<FindBar*>();
    bar->findChild<QLineEdit*>()->setText(QStringLiteral("ERROR 42"));

    test::Feeder feeder(device.master(), NumberedLines(streamLines, kLength));
    feeder.Start();
    const std::size_t before = form.SerialIn->LineCount();
    while (form.SerialIn->LineCount() < before + 1000) // the stream is running
        QApplication::processEvents(QEventLoop::WaitForMoreEvents);

    Result r;
    QElapsedTimer clock, tick;
    QTimer timer;
    double* stall = &r.baselineStallMs; // first the stream alone, then with the search
    QObject::connect(&timer, &QTimer::timeout, [&] {
        *stall = std::max(*stall, static_cast<double>(tick.nsecsElapsed()) / 1e6);
        tick.restart();
    });
    timer.start(5);
    tick.start();
    clock.start();
    while (clock.elapsed() < 100)
        QApplication::processEvents(QEventLoop::WaitForMoreEvents);
    stall = &r.maxStallMs;
    const std::size_t linesAtStart = form.SerialIn->LineCount();
    clock.start();
    tick.start();
    bar->FindNext();
    while (bar->Searching())
        QApplication::processEvents(QEventLoop::WaitForMoreEvents);
    r.searchMs = static_cast<double>(clock.nsecsElapsed()) / 1e6;
    r.received = form.SerialIn->LineCount() - linesAtStart;
    r.notFound = bar->Status() == QStringLiteral("Not found");
    timer.stop();
    while (form.SerialIn->LineCount() < before + streamLines) // the rest of the stream
        QApplication::processEvents(QEventLoop::WaitForMoreEvents);
    feeder.Join();
    return r;
}

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const bool quick = HasFlag(argc, argv, "--quick");
    const double mb = Arg(argc, argv, "--mb", quick ? 32 : 100);
    const std::size_t paneLines = static_cast<std::size_t>(mb * 1e6) / kLength;
    const std::size_t streamLines = 1'000'000; // 32 MB: it outlasts the search

    std::printf("Find in the window: a pane of %zu lines (%.0f MB as received) while a device streams\n\n",
                paneLines, mb);
    std::printf(
        "| run | search ms | goal ms | longest GUI stall ms | same, stream alone | lines received meanwhile "
        "| not found |\n");
    std::printf("|---|---|---|---|---|---|---|\n");
    for (int run = 1; run <= (quick ? 1 : 3); ++run) {
        const Result r = SearchWhileStreaming(paneLines, streamLines);
        std::printf("| %d | %.1f | %.0f | %.1f | %.1f | %zu | %s |\n", run, r.searchMs, kGoalMs, r.maxStallMs,
                    r.baselineStallMs, r.received, r.notFound ? "yes" : "NO");
    }
    return 0;
}
