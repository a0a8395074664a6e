// SPDX-License-Identifier: GPL-3.0-or-later
// Receive benchmark: a pty plays a device streaming lines as fast as it can; the real window
// takes them through the real TComPort ("Open COM"), and the table compares that with the
// pty's raw drain rate in the same run, and with the QPlainTextEdit pane the program had before.
// The raw drain also runs beside a thread that works and sleeps in turn, as the window's GUI
// thread does: on a VM that alone can cost the plain loop a fifth of its rate.
//
//   bench/run                (offscreen, and under Xvfb when it is installed)
//   build/bench/receive_bench [--mb N] [--rounds N] [--old-mb N] [--big-lines N]
#include "Args.h"
#include "EndToEnd.h"
#include "Feed.h"
#include "Median.h"
#include "SendStall.h"
#include "app/AddressSpace.h"
#include "app/TamselMain.h"
#include "pane/OutputPane.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

using namespace tamsel;
using namespace tamsel::bench;

namespace {

struct FrameTimes {
    double paintMs = 0;       // repainting the view where it is
    double scrollPaintMs = 0; // moving the scroll bar to a new place, then painting
};

// Averages over places spread through the text.
FrameTimes MeasureFrames(QAbstractScrollArea* area) {
    constexpr int kFrames = 400;
    QScrollBar* bar = area->verticalScrollBar();
    FrameTimes t;
    for (bool scroll : {false, true}) {
        QElapsedTimer clock;
        clock.start();
        for (int i = 0; i < kFrames; ++i) {
            if (scroll)
                bar->setValue(static_cast<int>(static_cast<long long>(bar->maximum()) * (i % 100) / 100));
            area->viewport()->repaint();
        }
        (scroll ? t.scrollPaintMs : t.paintMs) = static_cast<double>(clock.nsecsElapsed()) / 1e6 / kFrames;
    }
    return t;
}

FrameTimes NewPaneFrames(std::size_t lines) {
    TMainForm form([] { return std::vector<std::string>{}; });
    ShowExposed(form);
    for (std::size_t i = 0; i < lines; ++i)
        form.SerialIn->AppendLine(LineText(i, 32));
    QApplication::processEvents();
    return MeasureFrames(form.SerialIn);
}

FrameTimes OldPaneFrames(std::size_t lines) {
    QPlainTextEdit edit;
    edit.resize(843, 400);
    QString text;
    for (std::size_t i = 0; i < lines; ++i)
        text += QString::fromStdString(LineText(i, 32)) + QLatin1Char('\n');
    edit.setPlainText(text);
    ShowExposed(edit);
    return MeasureFrames(&edit);
}

// The median of some shares as a percentage; "-" when any could not be measured (negative).
std::string MedianPercentText(const std::vector<double>& shares) {
    if (shares.empty() || std::any_of(shares.begin(), shares.end(), [](double s) { return s < 0; }))
        return "-";
    return QByteArray::number(100 * Median(shares), 'f', 1).toStdString();
}

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    SpareAddressSpace(); // as the program does
    QApplication::setApplicationName(QStringLiteral("tamsel monitor"));
    const auto mb = static_cast<std::size_t>(Arg(argc, argv, "--mb", 96));
    const auto oldMb = static_cast<std::size_t>(Arg(argc, argv, "--old-mb", 4));
    const auto bigLines = static_cast<std::size_t>(Arg(argc, argv, "--big-lines", 10e6));
    const int rounds = std::max(1, static_cast<int>(Arg(argc, argv, "--rounds", 7)));
    const std::size_t oldBigLines = std::min<std::size_t>(bigLines, 100'000);

    std::printf(
        "Receive benchmark on %s: %zu MB per line size through the new pane in %d rounds, each after two "
        "raw drains of the same stream, alone and beside a worker thread (medians of the rounds), %zu MB "
        "through the old pane once\n\n",
        qPrintable(QGuiApplication::platformName()), mb, rounds, oldMb);
    std::printf("| line | pane | MB/s | lines/s | raw pty MB/s | ratio | ratio of each round "
                "| raw beside a worker MB/s | ratio to it "
                "| no CPU free: serial thread / raw reader / raw reader beside a worker %% "
                "| max GUI stall ms | key to paint ms | RSS B/line (budget) | exact |\n");
    std::printf("|---|---|---|---|---|---|---|---|---|---|---|---|---|---|\n");
    bool goalsMet = true;
    for (std::size_t length : {8, 32, 200}) {
        // The pty's rate moves by a third from run to run: the new pane and the raw drain take
        // turns, and the ratio is of their medians.
        const std::size_t lines = mb * 1'000'000 / length;
        std::vector<double> raw, rawBeside, rates, ratios, rawWaits, besideWaits, serialWaits;
        Result worst;
        worst.exact = true;
        std::vector<double> rss;
        for (int round = 0; round < rounds; ++round) {
            const Drain drain = RawDrain(lines, length);
            raw.push_back(drain.mbps);
            rawWaits.push_back(drain.cpuWait);
            const Drain beside = RawDrain(lines, length, true);
            rawBeside.push_back(beside.mbps);
            besideWaits.push_back(beside.cpuWait);
            const Result r = EndToEnd(NewWindow, lines, length);
            rates.push_back(r.mbps);
            serialWaits.push_back(r.serialCpuWait);
            ratios.push_back(r.mbps / raw.back());
            rss.push_back(r.rssPerLine);
            worst.maxStallMs = std::max(worst.maxStallMs, r.maxStallMs);
            worst.maxKeyToPaintMs = std::max(worst.maxKeyToPaintMs, r.maxKeyToPaintMs);
            worst.keysShown += r.keysShown;
            worst.exact = worst.exact && r.exact;
        }
        const double rawMedian = Median(raw), besideMedian = Median(rawBeside), rate = Median(rates),
                     rssPerLine = Median(rss);
        const double budget = 1.25 * static_cast<double>(length) + 8;
        std::string each;
        for (double ratio : ratios)
            each += (each.empty() ? "" : ", ") + std::to_string(static_cast<int>(100 * ratio + 0.5));
        std::printf(
            "| %zu | new | %.1f | %.0f | %.1f | %.0f %% | %s | %.1f | %.0f %% | %s / %s / %s | %.1f | %s "
            "| %.1f (%.0f) | %s |\n",
            length, rate, rate * 1e6 / static_cast<double>(length), rawMedian, 100 * rate / rawMedian,
            each.c_str(), besideMedian, 100 * rate / besideMedian, MedianPercentText(serialWaits).c_str(),
            MedianPercentText(rawWaits).c_str(), MedianPercentText(besideWaits).c_str(), worst.maxStallMs,
            worst.KeyToPaintText().c_str(), rssPerLine, budget, worst.exact ? "yes" : "NO");
        std::fflush(stdout);
        goalsMet = goalsMet && worst.exact && worst.maxStallMs <= 50 && rssPerLine <= budget &&
                   rate >= 0.85 * rawMedian;
        if (oldMb == 0) continue;
        const Result old = EndToEnd(PreviousWindow, oldMb * 1'000'000 / length, length);
        std::printf("| %zu | old | %.1f | %.0f | %.1f | %.0f %% | - | %.1f | %.0f %% | %s / - / - "
                    "| %.1f | %s | %.1f (-) | %s |\n",
                    length, old.mbps, old.linesPerSecond, rawMedian, 100 * old.mbps / rawMedian, besideMedian,
                    100 * old.mbps / besideMedian, MedianPercentText({old.serialCpuWait}).c_str(),
                    old.maxStallMs, old.KeyToPaintText().c_str(), old.rssPerLine, old.exact ? "yes" : "NO");
        std::fflush(stdout);
    }

    // Sending must not freeze the window: a send of a full field to a device that reads nothing.
    const auto fieldFull = static_cast<std::size_t>(TMainForm::kSendFieldLimit);
    const SendStallResult send = SendToADeviceThatReadsNothing(fieldFull, 2.0);
    std::printf("\n| send | runs s | max GUI stall ms | lines the device sent meanwhile | of them shown | "
                "cancel reported |\n|---|---|---|---|---|---|\n");
    std::printf("| %zu bytes, device reads nothing | %.1f | %.1f | %zu | %zu | %s |\n", fieldFull,
                send.seconds, send.maxStallMs, send.linesSent, send.linesShown,
                send.cancelReported ? "yes" : "NO");
    goalsMet = goalsMet && send.maxStallMs <= 50 && send.cancelReported &&
               send.linesShown + 2 >= send.linesSent; // the last line may still be on its way

    NewPaneFrames(1000); // warm up fonts and caches so the first row is not the odd one
    std::printf("\n| pane | lines | paint ms | scroll + paint ms |\n|---|---|---|---|\n");
    for (std::size_t lines : {std::size_t{1000}, std::size_t{100'000}, bigLines}) {
        const FrameTimes t = NewPaneFrames(lines);
        std::printf("| new | %zu | %.3f | %.3f |\n", lines, t.paintMs, t.scrollPaintMs);
    }
    for (std::size_t lines : {std::size_t{1000}, oldBigLines}) {
        const FrameTimes t = OldPaneFrames(lines);
        std::printf("| old | %zu | %.3f | %.3f |\n", lines, t.paintMs, t.scrollPaintMs);
    }
    std::printf("\nGoals for the new pane (ingest >= 85 %% of raw, stall <= 50 ms, RSS within budget, exact; "
                "a send to a silent device stalls <= 50 ms while received lines keep arriving): %s\n",
                goalsMet ? "met" : "NOT met");
    return 0;
}
