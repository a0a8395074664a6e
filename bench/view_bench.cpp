// SPDX-License-Identifier: GPL-3.0-or-later
// Views benchmark: a generated ESP-IDF-like log (coloured, UTF-8 on one line in ten) streams
// from a pty into the real window, in the Latin-1 view and in the UTF-8 view with colours, in
// turns, as fast as the window takes it; then the time to paint the view at the end of a pane
// of many such lines, where colours set long before still count.
//
//   bench/run                (offscreen, and under Xvfb)
//   build/bench/view_bench [--lines N] [--rounds N] [--big-lines N]
#include "Args.h"
#include "EndToEnd.h"
#include "Feed.h"
#include "Median.h"
#include "app/CharacterViews.h"
#include "app/TamselMain.h"
#include "lines/LineAssembly.h"
#include "pane/OutputPane.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QScrollBar>
#include <cstdio>
#include <vector>

using namespace tamsel;
using namespace tamsel::bench;
using View = CharacterViews::View;

namespace {

struct Choice {
    const char* name;
    View view;
    bool colours;
};
constexpr Choice kLatin1{"Latin-1", View::Latin1, false};
constexpr Choice kUtf8{"UTF-8 + colours", View::Utf8, true};

std::function<Subject(const std::string&)> InView(Choice c) {
    return [c](const std::string& port) {
        Subject s = NewWindow(port);
        static_cast<TMainForm*>(s.window.get())->Views().ForThisRun(c.view, c.colours);
        return s;
    };
}

// Milliseconds per full repaint of the view at the end of `lines` lines, and at the top.
std::pair<double, double> PaintMs(Choice c, std::size_t lines) {
    TMainForm form([] { return std::vector<std::string>{}; });
    form.Views().ForThisRun(c.view, c.colours);
    ShowExposed(form);
    OutputPane& pane = *form.SerialIn;
    pane.Clear();
    const std::string block = EspLogStream(10'000);
    for (std::size_t done = 0; done < lines; done += 10'000)
        pane.AssembleReceived(block);
    QApplication::processEvents();
    std::pair<double, double> ms;
    for (bool top : {false, true}) {
        QScrollBar* bar = pane.verticalScrollBar();
        bar->setValue(top ? 0 : bar->maximum());
        pane.viewport()->repaint(); // the first paint there may work out colour marks
        constexpr int kFrames = 200;
        QElapsedTimer clock;
        clock.start();
        for (int i = 0; i < kFrames; ++i)
            pane.viewport()->repaint();
        (top ? ms.second : ms.first) = static_cast<double>(clock.nsecsElapsed()) / 1e6 / kFrames;
    }
    return ms;
}

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("tamsel monitor"));
    const auto lines = static_cast<std::size_t>(Arg(argc, argv, "--lines", 1.5e6));
    const int rounds = std::max(1, static_cast<int>(Arg(argc, argv, "--rounds", 5)));
    const auto bigLines = static_cast<std::size_t>(Arg(argc, argv, "--big-lines", 10e6));
    const std::string sample = EspLogStream(lines);
    std::printf(
        "Views benchmark on %s: %zu lines (%.1f MB) of an ESP-IDF-like coloured log, %d rounds of each "
        "view in turn (medians)\n\n",
        qPrintable(QGuiApplication::platformName()), lines, static_cast<double>(sample.size()) / 1e6, rounds);
    std::vector<double> rate[2], rss[2], stall[2];
    for (int round = 0; round < rounds; ++round)
        for (int v = 0; v < 2; ++v) {
            const Result r = EndToEnd(InView(v == 0 ? kLatin1 : kUtf8), sample, lines);
            rate[v].push_back(r.mbps);
            rss[v].push_back(r.rssPerLine);
            stall[v].push_back(r.maxStallMs);
        }
    std::printf("| view | MB/s | lines/s | RSS B/line | max GUI stall ms |\n|---|---|---|---|---|\n");
    for (int v = 0; v < 2; ++v)
        std::printf("| %s | %.1f | %.0f | %.1f | %.1f |\n", v == 0 ? kLatin1.name : kUtf8.name,
                    Median(rate[v]),
                    Median(rate[v]) * 1e6 * static_cast<double>(lines) / static_cast<double>(sample.size()),
                    Median(rss[v]), Median(stall[v]));
    const double ratio = Median(rate[1]) / Median(rate[0]);
    const double more = Median(rss[1]) - Median(rss[0]);
    std::printf("\nUTF-8 + colours / Latin-1 receive rate: %.0f %% (goal >= 90 %%): %s\n", 100 * ratio,
                ratio >= 0.9 ? "met" : "NOT MET");
    std::printf("UTF-8 + colours memory over Latin-1: %+.2f B/line (goal <= 1): %s\n\n", more,
                more <= 1 ? "met" : "NOT MET");

    std::printf("| view | paint at the end of %zu lines ms | paint at the top ms |\n|---|---|---|\n",
                bigLines);
    for (const Choice& c : {kLatin1, kUtf8}) {
        const auto [end, top] = PaintMs(c, bigLines);
        std::printf("| %s | %.2f | %.2f |\n", c.name, end, top);
    }
    return 0;
}
