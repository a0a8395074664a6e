// SPDX-License-Identifier: GPL-3.0-or-later
// Views benchmark: a generated ESP-IDF-like log (coloured, UTF-8 on one line in ten) streams
// from a pty into the real window, in the Latin-1 view and in the UTF-8 view with colours, in
// turns, as fast as the window takes it, and the Latin-1 view once more with the same stream
// sent without its CRs (nothing for the CR records to keep); then the time to paint the view at
// the end of a pane of many such lines, where colours set long before still count, the hex view
// at the end of few and of many lines, and the memory the hex view adds when first shown.
//
//   bench/run                (offscreen, and under Xvfb)
//   build/bench/view_bench [--lines N] [--rounds N] [--big-lines N]
#include "Args.h"
#include "EndToEnd.h"
#include "Feed.h"
#include "Median.h"
#include "ProcStats.h"
#include "app/CharacterViews.h"
#include "app/TamselMain.h"
#include "lines/LineAssembly.h"
#include "pane/OutputPane.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QScrollBar>
#include <algorithm>
#include <cstdio>
#include <memory>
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
constexpr Choice kHex{"Hex", View::Hex, false};

std::string WithoutCr(std::string stream) {
    stream.erase(std::remove(stream.begin(), stream.end(), '\r'), stream.end());
    return stream;
}

// A window in view `c` holding `lines` lines of the log, shown and painted once.
std::unique_ptr<TMainForm> FilledWindow(Choice c, std::size_t lines) {
    auto form = std::make_unique<TMainForm>([] { return std::vector<std::string>{}; });
    form->Views().ForThisRun(c.view, c.colours);
    ShowExposed(*form);
    OutputPane& pane = *form->SerialIn;
    pane.Clear();
    const std::size_t step = std::min<std::size_t>(lines, 10'000);
    const std::string block = EspLogStream(step);
    for (std::size_t done = 0; done < lines; done += step)
        pane.AssembleReceived(block);
    QApplication::processEvents();
    return form;
}

// Milliseconds per full repaint of the viewport as it stands.
double RepaintMs(OutputPane& pane) {
    pane.viewport()->repaint(); // the first paint there may work out colour marks or CR counts
    constexpr int kFrames = 200;
    QElapsedTimer clock;
    clock.start();
    for (int i = 0; i < kFrames; ++i)
        pane.viewport()->repaint();
    return static_cast<double>(clock.nsecsElapsed()) / 1e6 / kFrames;
}

std::function<Subject(const std::string&)> InView(Choice c) {
    return [c](const std::string& port) {
        Subject s = NewWindow(port);
        static_cast<TMainForm*>(s.window.get())->Views().ForThisRun(c.view, c.colours);
        return s;
    };
}

// Milliseconds per full repaint of the view at the end of `lines` lines, and at the top.
std::pair<double, double> PaintMs(Choice c, std::size_t lines) {
    const auto form = FilledWindow(c, lines);
    OutputPane& pane = *form->SerialIn;
    std::pair<double, double> ms;
    for (bool top : {false, true}) {
        QScrollBar* bar = pane.verticalScrollBar();
        bar->setValue(top ? 0 : bar->maximum());
        (top ? ms.second : ms.first) = RepaintMs(pane);
    }
    return ms;
}

// What showing the hex view adds (the CR counts per block of lines, made when first needed),
// per received byte: a pane of `lines` lines in the Latin-1 view, switched to hex and painted
// at its end and in its middle. Counted by the records themselves and by resident memory.
std::pair<double, double> HexBytesPerByte(std::size_t lines) {
    const auto form = FilledWindow(kLatin1, lines);
    OutputPane& pane = *form->SerialIn;
    const long before = ResidentBytes();
    const std::size_t records = pane.CrRecordBytes();
    form->Views().ForThisRun(View::Hex, std::nullopt);
    pane.viewport()->repaint();
    pane.verticalScrollBar()->setValue(pane.verticalScrollBar()->maximum() / 2);
    pane.viewport()->repaint();
    const auto bytes = static_cast<double>(pane.Device().Count());
    return {static_cast<double>(pane.CrRecordBytes() - records) / bytes,
            static_cast<double>(ResidentBytes() - before) / bytes};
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
    const std::string withoutCr = WithoutCr(sample);
    std::vector<double> rate[3], rss[3], stall[3];
    for (int round = 0; round < rounds; ++round)
        for (int v = 0; v < 3; ++v) {
            const Result r = EndToEnd(InView(v == 1 ? kUtf8 : kLatin1), v == 2 ? withoutCr : sample, lines);
            rate[v].push_back(r.mbps);
            rss[v].push_back(r.rssPerLine);
            stall[v].push_back(r.maxStallMs);
        }
    std::printf("| view | MB/s | lines/s | RSS B/line | max GUI stall ms |\n|---|---|---|---|---|\n");
    const char* names[] = {kLatin1.name, kUtf8.name, "Latin-1, the stream without CRs"};
    for (int v = 0; v < 3; ++v)
        std::printf("| %s | %.1f | %.0f | %.2f | %.1f |\n", names[v], Median(rate[v]),
                    Median(rate[v]) * 1e6 * static_cast<double>(lines) /
                        static_cast<double>((v == 2 ? withoutCr : sample).size()),
                    Median(rss[v]), Median(stall[v]));
    const double ratio = Median(rate[1]) / Median(rate[0]);
    const double more = Median(rss[1]) - Median(rss[0]);
    std::printf("\nUTF-8 + colours / Latin-1 receive rate: %.0f %% (goal >= 90 %%): %s\n", 100 * ratio,
                ratio >= 0.9 ? "met" : "NOT MET");
    std::printf("UTF-8 + colours memory over Latin-1: %+.2f B/line (goal <= 1): %s\n", more,
                more <= 1 ? "met" : "NOT MET");
    const double crs = Median(rss[0]) - Median(rss[2]);
    std::printf("CR records (CR LF on every line) in the text views: %+.2f B/line (goal <= 1): %s\n\n", crs,
                crs <= 1 ? "met" : "NOT MET");

    std::printf("| view | paint at the end of %zu lines ms | paint at the top ms |\n|---|---|---|\n",
                bigLines);
    for (const Choice& c : {kLatin1, kUtf8, kHex}) {
        const auto [end, top] = PaintMs(c, bigLines);
        std::printf("| %s | %.2f | %.2f |\n", c.name, end, top);
    }
    const std::size_t fewLines = std::max<std::size_t>(1, bigLines / 1000);
    const double few = PaintMs(kHex, fewLines).first, many = PaintMs(kHex, bigLines).first;
    {
        const auto form = FilledWindow(kLatin1, bigLines);
        std::printf("\nCR records at %zu lines of CR LF: %.3f B/line in every view (goal <= 1 B/line more)\n",
                    bigLines,
                    static_cast<double>(form->SerialIn->CrRecordBytes()) / static_cast<double>(bigLines));
    }
    std::printf(
        "\nHex view paint at the end of %zu lines / of %zu lines: %.2f (O(rows on screen): about 1)\n",
        bigLines, fewLines, many / few);
    const auto [counted, resident] = HexBytesPerByte(bigLines);
    std::printf("Hex view's own memory when first shown at %zu lines: %.5f B per received byte counted, "
                "%.5f resident\n",
                bigLines, counted, resident);
    return 0;
}
