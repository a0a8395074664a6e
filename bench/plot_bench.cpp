// SPDX-License-Identifier: GPL-3.0-or-later
// The plot's costs, each beside the same run without it:
// 1. 1000 lines/s of 8 labelled series, paced, the window in a child process on a pty: the whole
//    process's CPU with the plot closed and with it open and following.
// 2. 10 M samples held: memory per sample, and the paint after one zoom or pan step.
// 3. Lines of 8 labelled values as fast as the window takes them: the rate with the plot closed
//    and open.
//
//   build/bench/plot_bench [--quick]
//   build/bench/plot_bench --child PORT --plot 0|1     (what the parent starts)
#include "Args.h"
#include "Clock.h"
#include "EndToEnd.h"
#include "Feed.h"
#include "Median.h"
#include "ProcStats.h"
#include "app/TamselMain.h"
#include "pane/OutputPane.h"
#include "plot/PlotView.h"
#include "plot/PlotWindow.h"
#include "support/Pty.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QPushButton>
#include <QSocketNotifier>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <malloc.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

using namespace tamsel;
using namespace tamsel::bench;

namespace {

// Line i: eight labelled values, as a logging sketch prints them.
std::string SeriesLine(std::size_t i) {
    // Line i = 0 starts "a=-50.000000 b=-48.700000"; each series runs 1.3 ahead of the one before.
    // Values rise by 0.7 a line and wrap, staying between -50.0 and 49.9.
    std::string line;
    for (int s = 0; s < 8; ++s)
        line += (s ? " " : "") + std::string(1, static_cast<char>('a' + s)) + '=' +
                std::to_string(static_cast<double>((i * 7 + static_cast<std::size_t>(s) * 13) % 1000) / 10.0 -
                               50);
    return line + "\r\n";
}

// ---- 1. paced: the child ----

int Child(int argc, char** argv, const std::string& port, bool plot) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("tamsel monitor"));
    TMainForm form([port] { return std::vector<std::string>{port}; });
    ShowExposed(form);
    form.OpenCOM->click();
    if (plot) ShowExposed(*form.ShowPlot());
    // The parent writes nothing to this pipe, so it turns readable only when the parent closes its
    // end. End of file stays readable, hence the notifier is switched off before quitting, or it
    // would keep firing.
    QSocketNotifier quit(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&quit, &QSocketNotifier::activated, [&] {
        quit.setEnabled(false);
        QApplication::quit();
    });
    // Printed only once the window, and the plot if asked for, is exposed, so start-up stays out
    // of the parent's figures. Stdout is a pipe here and fully buffered: without the flush the
    // parent would go on waiting.
    std::printf("ready\n");
    std::fflush(stdout);
    return app.exec();
}

// ---- 1. paced: the parent plays the device ----

double PacedCpuPercent(bool plot, double settle, double seconds) {
    test::Pty pty;
    // readlink adds no terminator; the zeroed buffer and the one byte held back provide it.
    char self[4096] = {};
    if (::readlink("/proc/self/exe", self, sizeof self - 1) <= 0) return -1;
    int in[2], out[2];
    // Close-on-exec keeps the parent's pipe ends out of the child's program, while the dup2 copies
    // survive the exec. If the child kept a write end of its own stdin, it would not see the end
    // of file that tells it to quit.
    if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) return -1;
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(in[0], STDIN_FILENO);
        ::dup2(out[1], STDOUT_FILENO);
        ::execl(self, "plot_bench", "--child", pty.path().c_str(), "--plot", plot ? "1" : "0",
                static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(in[0]);
    ::close(out[1]);
    char ready[16] = {};
    // Blocks until the child reports ready. A child that exits first leaves no writer on the pipe,
    // so the read returns 0 and the run gives -1.
    if (::read(out[0], ready, sizeof ready) <= 0) return -1;
    ThreadTotals totals(pid);
    const std::int64_t start = Now(), period = 1'000'000; // 1000 lines a second
    const std::int64_t from = start + static_cast<std::int64_t>(settle * 1e9);
    const std::int64_t to = from + static_cast<std::int64_t>(seconds * 1e9);
    bool measuring = false;
    std::int64_t next = start, nextSample = from;
    int status = 0;
    bool died = false; // the window ended early: no figure
    for (std::size_t i = 0; next < to && !died; ++i, next += period) {
        SleepUntil(next);
        pty.Write(SeriesLine(i));
        if (!measuring && next >= from) {
            totals.Start();
            measuring = true;
        }
        // nextSample starts at the same moment as the measured span, so the first sample directly
        // follows Start; later ones come every 500 lines.
        if (measuring && next >= nextSample) {
            totals.Sample();
            nextSample += 500'000'000;
        }
        // Looks for an early exit every 500 lines, half a second at this pace. A match also reaps
        // the child, which is why the blocking wait further down is skipped then.
        died = i % 500 == 0 && ::waitpid(pid, &status, WNOHANG) == pid;
    }
    // The last sample comes before the child's stdin is closed, so the work of shutting the window
    // down is not counted.
    totals.Sample();
    ::close(in[1]);
    if (!died) ::waitpid(pid, &status, 0);
    ::close(out[0]);
    // 0.5 CPU seconds over 10 s give 5 % of one core; the sum covers the child's threads, so it
    // can pass 100.
    return died ? -1 : totals.CpuSeconds() / seconds * 100;
}

// ---- 2. ten million samples ----

struct Held {
    // bytesPerSample is the growth of the whole process's resident memory, window included;
    // storeBytesPerSample is what the store itself reports.
    double bytesPerSample = 0, storeBytesPerSample = 0, medianMs = 0, maxMs = 0, fillSeconds = 0;
};

// repaint() paints before it returns, where update() would only queue the work, so the clock spans
// the paint itself. The view must be visible, or Qt skips the paint.
double PaintMs(PlotView* view) {
    QElapsedTimer clock;
    clock.start();
    view->repaint();
    return static_cast<double>(clock.nsecsElapsed()) / 1e6;
}

// Fills a fresh plot window through AddLine, then times one paint after each of three runs of
// steps. The steps count must be above zero, since the maximum is read from the collected times.
Held TenMillion(std::size_t series, std::size_t steps) {
    // Eight series make 1,250,000 rows, one series 10,000,000: the sample total is the same, the
    // number of timestamps is not.
    const std::size_t rows = 10'000'000 / series;
    ::malloc_trim(0);
    // Taken after the trim, so free heap left by an earlier run is not in the baseline and does
    // not hide this run's growth.
    const long before = ResidentBytes();
    Held h;
    {
        PlotWindow plot;
        ShowExposed(plot);
        const PlotWindow::Time start{std::chrono::seconds(1'700'000'000)};
        QElapsedTimer clock;
        clock.start();
        std::string line;
        // Values are unlabelled here, multiples of 0.125 from 0 to 249.875; row 1 of series 0 is
        // 31 / 8 = 3.875. The fill time includes building this text.
        for (std::size_t i = 0; i < rows; ++i) {
            line.clear();
            for (std::size_t s = 0; s < series; ++s)
                line += std::to_string(static_cast<double>((i * 31 + s * 17) % 2000) / 8.0) + ' ';
            plot.AddLine(line, start + std::chrono::milliseconds(i)); // 1000 lines a second
        }
        h.fillSeconds = static_cast<double>(clock.nsecsElapsed()) / 1e9;
        const double samples = static_cast<double>(plot.Store().Samples());
        h.bytesPerSample = static_cast<double>(ResidentBytes() - before) / samples;
        h.storeBytesPerSample = static_cast<double>(plot.Store().Bytes()) / samples;
        PlotView* view = plot.View();
        // From all of it in view to a few seconds, back out, then panning at each end.
        view->Zoom(static_cast<double>(rows) * 1000.0 / static_cast<double>(view->SpanMicros()), 0);
        std::vector<double> times;
        // Thirty steps of 0.8 leave about 1/800 of the span: 10,000 s of single-series data shrink
        // to some 12 s.
        for (std::size_t i = 0; i < steps; ++i) {
            view->Zoom(0.8, view->width() / 2);
            times.push_back(PaintMs(view));
        }
        // Each step moves a tenth of the width, so 30 steps cross three widths at the narrow span.
        for (std::size_t i = 0; i < steps; ++i) {
            view->Pan(-view->width() / 10);
            times.push_back(PaintMs(view));
        }
        // 1.25 is the inverse of 0.8, so as many steps undo the zoom.
        for (std::size_t i = 0; i < steps; ++i) {
            view->Zoom(1.25, view->width() / 2);
            times.push_back(PaintMs(view));
        }
        h.maxMs = *std::max_element(times.begin(), times.end());
        h.medianMs = Median(times);
    }
    return h;
}

// ---- 3. full speed ----

double FullSpeedLinesPerSecond(bool plot, std::size_t lines) {
    test::Pty pty;
    TMainForm form([port = pty.path()] { return std::vector<std::string>{port}; });
    ShowExposed(form);
    form.OpenCOM->click();
    if (plot) ShowExposed(*form.ShowPlot());
    // The whole stream is built before the clock starts, so formatting the numbers does not count
    // against the window.
    std::string stream;
    for (std::size_t i = 0; i < lines; ++i)
        stream += SeriesLine(i);
    test::Feeder feeder(pty.master(), std::move(stream));
    QElapsedTimer clock;
    clock.start();
    feeder.Start();
    // The pane holds one open line after the last line break, so 100,000 lines sent show as
    // 100,001. The loop runs the window's events on this thread while the feeder writes.
    while (form.SerialIn->LineCount() < lines + 1)
        QApplication::processEvents(QEventLoop::AllEvents, 5);
    const double seconds = static_cast<double>(clock.nsecsElapsed()) / 1e9;
    feeder.Join();
    return static_cast<double>(lines) / seconds;
}

} // namespace

int main(int argc, char** argv) {
    const std::string childPort = ArgText(argc, argv, "--child", {});
    // Must come before anything else: the child builds its own QApplication, and a process can
    // have only one.
    if (!childPort.empty()) return Child(argc, argv, childPort, ArgText(argc, argv, "--plot", "0") == "1");
    const bool quick = HasFlag(argc, argv, "--quick");
    const int runs = quick ? 1 : 3;

    std::printf(
        "Plot, paced 1000 lines/s of 8 labelled series (%s; CPU of the whole process, median of %d):\n\n",
        quick ? "1 s settle, 4 s measured" : "2 s settle, 10 s measured", runs);
    std::vector<double> closed, open;
    // Closed and open runs alternate, so a slow spell of the machine touches both columns.
    for (int r = 0; r < runs; ++r) {
        closed.push_back(PacedCpuPercent(false, quick ? 1 : 2, quick ? 4 : 10));
        open.push_back(PacedCpuPercent(true, quick ? 1 : 2, quick ? 4 : 10));
    }
    std::printf("| plot | CPU %% of a core | above closed | goal |\n|---|---|---|---|\n");
    std::printf("| closed | %.2f | | |\n", Median(closed));
    std::printf("| open, following | %.2f | %+.2f | <= +5 |\n\n", Median(open),
                Median(open) - Median(closed));

    // Created only now because the paced runs show their windows in child processes; from here on
    // the windows live in this one.
    QApplication app(argc, argv);
    std::printf("Plot, 10 M samples held (zoom in, pan, zoom out: one paint per step):\n\n");
    std::printf("| series | filled in s | B/sample (RSS) | B/sample (columns) | paint median ms | paint max "
                "ms | goal |\n"
                "|---|---|---|---|---|---|---|\n");
    for (std::size_t series : {std::size_t{8}, std::size_t{1}}) {
        const Held h = TenMillion(series, quick ? 10 : 30);
        std::printf("| %zu | %.1f | %.2f | %.2f | %.2f | %.2f | <= 12 B, <= 16 ms |\n", series, h.fillSeconds,
                    h.bytesPerSample, h.storeBytesPerSample, h.medianMs, h.maxMs);
    }

    const std::size_t lines = quick ? 100'000 : 1'000'000;
    std::printf("\nPlot, full-speed receive of %zu lines of 8 labelled values (median of %d):\n\n", lines,
                runs);
    std::vector<double> fastClosed, fastOpen;
    for (int r = 0; r < runs; ++r) {
        fastClosed.push_back(FullSpeedLinesPerSecond(false, lines));
        fastOpen.push_back(FullSpeedLinesPerSecond(true, lines));
    }
    std::printf("| plot | lines/s | of closed | goal |\n|---|---|---|---|\n");
    std::printf("| closed | %.0f | | |\n", Median(fastClosed));
    std::printf("| open, following | %.0f | %.0f %% | >= 80 %% |\n", Median(fastOpen),
                100 * Median(fastOpen) / Median(fastClosed));
    return 0;
}
