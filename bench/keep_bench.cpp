// SPDX-License-Identifier: GPL-3.0-or-later
// Keeping benchmark: saving the pane's text (plain unit, and the window's sliced save with the
// GUI's longest stall meanwhile) against a raw write of the same bytes to the same disk, the
// GUI's longest stall while a single 400 MiB line is saved, and the
// receive rate of the real window with "Log to file" on against off, in the same run.
//
//   bench/run                 (runs it after the others)
//   build/bench/keep_bench [--mb N] [--quick] [--line-mib N] [--long-line-only]
#include "Args.h"
#include "EndToEnd.h"
#include "Feed.h"
#include "app/TamselMain.h"
#include "keep/SaveOutput.h"
#include "pane/OutputPane.h"
#include "support/TempFolder.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace tamsel;
using namespace tamsel::bench;

namespace {

constexpr std::size_t kLength = 32; // bytes per line as received, LF included

double Seconds(QElapsedTimer& clock) {
    return static_cast<double>(clock.nsecsElapsed()) / 1e9;
}

// The disk's own rate: the same number of bytes from one buffer in 8 MB writes, then fsync.
double RawWriteMBps(const std::string& path, std::size_t bytes) {
    const std::string block(8 << 20, 'r');
    QElapsedTimer clock;
    clock.start();
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    for (std::size_t left = bytes; left > 0;) {
        const ssize_t n = ::write(fd, block.data(), std::min(left, block.size()));
        if (n <= 0) break;
        left -= static_cast<std::size_t>(n);
    }
    ::fsync(fd);
    ::close(fd);
    const double s = Seconds(clock);
    ::unlink(path.c_str());
    return static_cast<double>(bytes) / 1e6 / s;
}

double UnitSaveMBps(const LineStore& store, const std::string& path, SaveOutput::LinePrefix prefix) {
    QElapsedTimer clock;
    clock.start();
    SaveOptions options;
    options.linePrefix = std::move(prefix);
    SaveLines(store, path, options);
    const double s = Seconds(clock);
    struct stat st {};
    ::stat(path.c_str(), &st);
    const double bytes = static_cast<double>(st.st_size);
    ::unlink(path.c_str());
    return bytes / 1e6 / s;
}

struct WindowSave {
    double mbps = 0, maxStallMs = 0;
};

// "Save output as…" without the dialog: slices between events, then the commit thread.
WindowSave WindowSaveRun(TMainForm& form, const std::string& path) {
    WindowSave r;
    QEventLoop loop;
    QObject::connect(&form, &TMainForm::SaveFinished, &loop, &QEventLoop::quit);
    QTimer timer; // the largest gap between its 5 ms ticks is the GUI's longest stall
    QElapsedTimer clock, tick;
    qint64 last = 0;
    QObject::connect(&timer, &QTimer::timeout, [&] {
        const qint64 now = tick.nsecsElapsed();
        r.maxStallMs = std::max(r.maxStallMs, static_cast<double>(now - last) / 1e6);
        last = now;
    });
    clock.start();
    tick.start();
    timer.start(5);
    form.SaveOutputTo(QString::fromStdString(path));
    loop.exec();
    const double s = Seconds(clock);
    const std::uint64_t bytes = form.SerialIn->Store().ByteCount() + form.SerialIn->LineCount() - 1;
    ::unlink(path.c_str());
    r.mbps = static_cast<double>(bytes) / 1e6 / s;
    return r;
}

// A clock-like prefix of the shape arrival times take, "HH:MM:SS.mmm ".
std::string TimePrefix(std::size_t line) {
    char text[16];
    std::snprintf(text, sizeof text, "%02zu:%02zu:%02zu.%03zu ", line / 3600000 % 24, line / 60000 % 60,
                  line / 1000 % 60, line % 1000);
    return text;
}

void SaveRows(const test::TempFolder& folder, std::size_t lines, int runs) {
    TMainForm form([] { return std::vector<std::string>{}; });
    for (std::size_t i = 0; i < lines; ++i)
        form.SerialIn->AppendLine(LineText(i, kLength));
    const LineStore& store = form.SerialIn->Store();
    const std::size_t bytes = store.ByteCount() + lines - 1;
    double raw = 0, plain = 0, prefixed = 0;
    WindowSave window;
    for (int i = 0; i < runs; ++i) {
        raw = std::max(raw, RawWriteMBps(folder.File("raw"), bytes));
        plain = std::max(plain, UnitSaveMBps(store, folder.File("plain"), {}));
        prefixed = std::max(prefixed, UnitSaveMBps(store, folder.File("prefixed"), TimePrefix));
        const WindowSave w = WindowSaveRun(form, folder.File("window"));
        if (w.mbps > window.mbps) window = w;
    }
    std::printf("Save, %zu lines of %zu bytes (%.0f MB), to %s, fsync included, best of %d\n\n", lines,
                kLength, static_cast<double>(bytes) / 1e6, folder.path().parent_path().c_str(), runs);
    std::printf("| save | MB/s | ratio to raw write | max GUI stall ms |\n|---|---|---|---|\n");
    std::printf("| raw write(2) of the same bytes | %.0f | 100 %% | |\n", raw);
    std::printf("| SaveLines | %.0f | %.0f %% | |\n", plain, 100 * plain / raw);
    std::printf("| SaveLines with a time prefix per line | %.0f | %.0f %% | |\n", prefixed,
                100 * prefixed / raw);
    std::printf("| window (sliced, commit on a thread) | %.0f | %.0f %% | %.1f |\n\n", window.mbps,
                100 * window.mbps / raw, window.maxStallMs);
    std::fflush(stdout);
}

// A device that sends no LF: one line of `mb` MiB, saved through the window in slices.
void LongLineRow(const test::TempFolder& folder, std::size_t mb, int runs) {
    TMainForm form([] { return std::vector<std::string>{}; });
    const std::string chunk(1 << 20, 'n');
    form.SerialIn->AppendLine({});
    for (std::size_t i = 0; i < mb; ++i)
        form.SerialIn->ExtendLastLine(chunk);
    double stall = 0;
    for (int i = 0; i < runs; ++i) {
        const WindowSave w = WindowSaveRun(form, folder.File("long"));
        stall = std::max(stall, w.maxStallMs);
    }
    std::printf("Save of a %zu MiB single line through the window, worst of %d: largest GUI stall %.1f ms "
                "(goal <= 50 ms): %s\n\n",
                mb, runs, stall, stall <= 50 ? "met" : "NOT met");
    std::fflush(stdout);
}

// The real window on a pty, with the receive log on or off.
Result ReceiveRun(const test::TempFolder& folder, std::size_t lines, bool logging, bool* logExact) {
    const std::string path = folder.File("rx.log");
    Result r = EndToEnd(
        [&](const std::string& port) {
            Subject s = NewWindow(port);
            if (logging)
                static_cast<TMainForm*>(s.window.get())->StartReceiveLog(QString::fromStdString(path));
            return s;
        },
        lines, kLength);
    if (logging) {
        // EndToEnd has closed the window and with it the log: the file is complete.
        std::string expected;
        expected.reserve(lines * kLength);
        for (std::size_t i = 0; i < lines; ++i)
            expected += LineText(i, kLength) + '\n';
        *logExact = *logExact && test::ReadFile(path) == expected;
        ::unlink(path.c_str());
    }
    return r;
}

void ReceiveRows(const test::TempFolder& folder, std::size_t lines, int runs) {
    double off = 0, on = 0, stallOff = 0, stallOn = 0;
    bool paneExact = true, logExact = true;
    for (int i = 0; i < runs; ++i) { // alternated, so a burst of load elsewhere hits both
        const Result a = ReceiveRun(folder, lines, false, &logExact);
        const Result b = ReceiveRun(folder, lines, true, &logExact);
        paneExact = paneExact && a.exact && b.exact;
        if (a.mbps > off) off = a.mbps, stallOff = a.maxStallMs;
        if (b.mbps > on) on = b.mbps, stallOn = b.maxStallMs;
    }
    std::printf("Receive, %zu lines of %zu bytes through the real window on a pty, best of %d\n\n", lines,
                kLength, runs);
    std::printf("| log to file | MB/s | max GUI stall ms | exact (pane, log) |\n|---|---|---|---|\n");
    std::printf("| off | %.1f | %.1f | %s |\n", off, stallOff, paneExact ? "yes" : "NO");
    std::printf("| on | %.1f | %.1f | %s, %s |\n", on, stallOn, paneExact ? "yes" : "NO",
                logExact ? "yes" : "NO");
    std::printf("\nWith logging: %.0f %% of the rate without (goal >= 90 %%): %s\n", 100 * on / off,
                on >= 0.9 * off ? "met" : "NOT met");
}

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("tamsel monitor"));
    const bool quick = HasFlag(argc, argv, "--quick");
    const double mb = Arg(argc, argv, "--mb", quick ? 16 : 96);
    const auto lines = static_cast<std::size_t>(mb * 1e6 / kLength);
    const int runs = quick ? 1 : 3;
    test::TempFolder folder;
    if (!HasFlag(argc, argv, "--long-line-only")) SaveRows(folder, lines, runs);
    LongLineRow(folder, static_cast<std::size_t>(Arg(argc, argv, "--line-mib", 400)), runs);
    if (HasFlag(argc, argv, "--long-line-only")) return 0;
    ReceiveRows(folder, lines, runs);
    return 0;
}
