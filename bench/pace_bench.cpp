// SPDX-License-Identifier: GPL-3.0-or-later
// Paced receive benchmark: what the window costs at the rates devices really send. The window
// runs in a child process on a pty, opened through "Open COM"; this process plays the device,
// one 32-byte line per absolute deadline, and reads the child's CPU time and context switches
// from /proc. The child counts its pane's paints and reports them through a pipe.
//
//   build/bench/pace_bench [--quick] [--runs N] [--settle S] [--seconds S] [--old 0|1] [--by-thread]
// --by-thread adds each row's switches (per second and in all) and CPU per thread name (from its
// last run).
//   build/bench/pace_bench --child PORT --pane new|old     (what the parent starts)
#include "Args.h"
#include "Clock.h"
#include "EndToEnd.h"
#include "Feed.h"
#include "Median.h"
#include "ProcStats.h"
#include "app/CharacterViews.h"
#include "app/TamselMain.h"
#include "support/Pty.h"

#include <QApplication>
#include <QSocketNotifier>
#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <stdexcept>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

using namespace tamsel;
using namespace tamsel::bench;

namespace {

constexpr std::size_t kLineBytes = 32;

// ---- the child: the window, counting paints ----

class PaintCounter : public QObject {
public:
    long count = 0;
    explicit PaintCounter(QWidget* widget) { widget->installEventFilter(this); }

protected:
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::Paint) ++count;
        return false;
    }
};

// Each byte on stdin asks for "viewport-paints scroll-bar-paints lines"; end of stdin quits.
int Child(int argc, char** argv, const std::string& port, bool old, bool utf8) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("tamsel monitor"));
    Subject s = old ? PreviousWindow(port) : NewWindow(port);
    if (utf8) static_cast<TMainForm*>(s.window.get())->Views().ForThisRun(CharacterViews::View::Utf8, true);
    ShowExposed(*s.window);
    s.open();
    PaintCounter viewportPaints(s.viewport), barPaints(s.scrollBar);
    QSocketNotifier requests(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&requests, &QSocketNotifier::activated, [&] {
        char buf[64];
        const ssize_t n = ::read(STDIN_FILENO, buf, sizeof buf);
        if (n <= 0) {
            requests.setEnabled(false);
            QApplication::quit();
            return;
        }
        for (ssize_t i = 0; i < n; ++i)
            std::printf("%ld %ld %zu\n", viewportPaints.count, barPaints.count, s.lineCount());
        std::fflush(stdout);
    });
    std::printf("ready %s\n", qPrintable(QGuiApplication::platformName()));
    std::fflush(stdout);
    return app.exec();
}

// ---- the parent: the device, the clock and /proc ----

struct ChildCounts {
    long viewportPaints = 0, barPaints = 0;
    std::size_t lines = 0;
};

class ChildWindow {
public:
    ChildWindow(const std::string& port, bool old, bool utf8) {
        // By its own name, so the child's threads are named after it rather than "exe".
        char path[4096] = {};
        const ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
        const std::string self = n > 0 ? std::string(path, static_cast<std::size_t>(n)) : "/proc/self/exe";
        int in[2], out[2];
        if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
        pid = ::fork();
        if (pid == 0) {
            ::dup2(in[0], STDIN_FILENO);
            ::dup2(out[1], STDOUT_FILENO);
            ::execl(self.c_str(), "pace_bench", "--child", port.c_str(), "--pane", old ? "old" : "new",
                    "--view", utf8 ? "utf8" : "latin1", static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(in[0]);
        ::close(out[1]);
        m_requests = in[1];
        m_answers = ::fdopen(out[0], "r");
        char line[256] = {};
        char name[64] = {};
        if (!std::fgets(line, sizeof line, m_answers) || std::sscanf(line, "ready %63s", name) != 1)
            throw std::runtime_error("the window process did not start");
        platform = name;
    }
    ~ChildWindow() {
        ::close(m_requests); // the child quits at the end of its input
        std::fclose(m_answers);
        int status = 0;
        ::waitpid(pid, &status, 0);
    }
    ChildCounts Ask() {
        ChildCounts c;
        char line[256] = {};
        if (::write(m_requests, "?", 1) != 1 || !std::fgets(line, sizeof line, m_answers) ||
            std::sscanf(line, "%ld %ld %zu", &c.viewportPaints, &c.barPaints, &c.lines) != 3)
            throw std::runtime_error("the window process stopped answering");
        return c;
    }

    // Until the child's GUI thread sleeps in its event loop's poll (at most 1 s).
    void AwaitIdleEventLoop() const {
        for (int i = 0; i < 1000 && !WaitsInPoll(pid, pid); ++i)
            SleepUntil(Now() + 1'000'000);
    }

    pid_t pid = -1;
    std::string platform;

private:
    int m_requests = -1;
    FILE* m_answers = nullptr;
};

struct Figures {
    double cpuPercent = 0, switchesPerSecond = 0, paintsPerSecond = 0, barPaintsPerSecond = 0;
    double threads = 0;
    bool allArrived = true;
    std::string byThread; // "name: switches/s, CPU %" per thread name
};

struct Plan {
    double rate = 0; // lines per second; 0 = idle
    double settleSeconds = 2, seconds = 20;
    bool old = false;
    bool esp = false;  // lines of the coloured ESP-IDF-like log instead of numbered ones
    bool utf8 = false; // the UTF-8 view with colours
};

// One run: a fresh window, lines written at absolute deadlines from the moment its port is open;
// after the settle the counts are taken over the measured seconds.
Figures PacedRun(const Plan& plan, std::string& platform) {
    test::Pty pty;
    ChildWindow child(pty.path(), plan.old, plan.utf8);
    platform = child.platform;
    ThreadTotals totals(child.pid);

    const std::int64_t start = Now();
    const std::int64_t from = start + static_cast<std::int64_t>(plan.settleSeconds * 1e9);
    const std::int64_t to = from + static_cast<std::int64_t>(plan.seconds * 1e9);
    const std::int64_t period = plan.rate > 0 ? static_cast<std::int64_t>(1e9 / plan.rate) : 0;
    constexpr std::int64_t kSampleEvery = 500'000'000;

    std::size_t sent = 0;
    std::int64_t nextLine = plan.rate > 0 ? start : INT64_MAX, nextSample = from;
    bool measuring = false;
    ChildCounts first, last;
    std::int64_t measuredFrom = 0;
    for (;;) {
        const std::int64_t next = std::min({nextLine, nextSample, measuring ? to : from});
        SleepUntil(next);
        const std::int64_t now = Now();
        if (nextLine <= now) {
            std::string line = plan.esp ? EspLogLine(sent) : LineText(sent, kLineBytes) + '\n';
            ++sent;
            pty.Write(line);
            nextLine += period;
        }
        if (!measuring && now >= from) {
            first = child.Ask();
            // Answering ends with the child's GUI thread going back to sleep, one context switch
            // that may come after its reply has arrived here: the zero waits for it.
            child.AwaitIdleEventLoop();
            totals.Start();
            measuredFrom = Now();
            measuring = true;
            nextSample = measuredFrom + kSampleEvery;
        } else if (measuring && now >= to) {
            break;
        } else if (measuring && now >= nextSample) {
            totals.Sample();
            nextSample += kSampleEvery;
        }
    }
    totals.Sample();
    const double seconds = static_cast<double>(Now() - measuredFrom) / 1e9;
    last = child.Ask();
    Figures f;
    f.cpuPercent = 100 * totals.CpuSeconds() / seconds;
    f.switchesPerSecond = static_cast<double>(totals.ContextSwitches()) / seconds;
    f.paintsPerSecond = static_cast<double>(last.viewportPaints - first.viewportPaints) / seconds;
    f.barPaintsPerSecond = static_cast<double>(last.barPaints - first.barPaints) / seconds;
    f.threads = static_cast<double>(totals.ThreadsSeen());
    for (const auto& [name, share] : totals.ByName()) {
        char part[160];
        std::snprintf(part, sizeof part, "%s%s x%d: %.0f/s (%llu in all), %.2f %%",
                      f.byThread.empty() ? "" : "; ", name.c_str(), share.threads,
                      static_cast<double>(share.switches) / seconds,
                      static_cast<unsigned long long>(share.switches), 100 * share.cpuSeconds / seconds);
        f.byThread += part;
    }
    // Lines still in flight get a moment; the pane holds one line more than sent (the open one).
    for (int i = 0; i < 20 && last.lines < sent + 1; ++i) {
        SleepUntil(Now() + 50'000'000);
        last = child.Ask();
    }
    f.allArrived = plan.rate == 0 || last.lines == sent + 1;
    return f;
}

Figures MedianOf(const std::vector<Figures>& runs) {
    auto median = [&](double Figures::*field) {
        std::vector<double> v;
        for (const Figures& f : runs)
            v.push_back(f.*field);
        return Median(v);
    };
    Figures m;
    m.cpuPercent = median(&Figures::cpuPercent);
    m.switchesPerSecond = median(&Figures::switchesPerSecond);
    m.paintsPerSecond = median(&Figures::paintsPerSecond);
    m.barPaintsPerSecond = median(&Figures::barPaintsPerSecond);
    m.threads = median(&Figures::threads);
    m.allArrived = std::all_of(runs.begin(), runs.end(), [](const Figures& f) { return f.allArrived; });
    return m;
}

int Parent(int argc, char** argv) {
    const bool quick = HasFlag(argc, argv, "--quick");
    const int runs = static_cast<int>(Arg(argc, argv, "--runs", quick ? 1 : 3));
    Plan base;
    base.settleSeconds = Arg(argc, argv, "--settle", quick ? 1 : 2);
    base.seconds = Arg(argc, argv, "--seconds", quick ? 5 : 20);
    const bool withOld = Arg(argc, argv, "--old", quick ? 0 : 1) != 0;
    const bool byThread = HasFlag(argc, argv, "--by-thread");

    struct Row {
        const char* pane;
        bool old;
        double rate;
        bool esp = false, utf8 = false;
    };
    std::vector<Row> rows = {{"new", false, 0},
                             {"new", false, 100},
                             {"new", false, 1000},
                             {"new, ESP log, Latin-1", false, 100, true, false},
                             {"new, ESP log, UTF-8 + colours", false, 100, true, true}};
    if (withOld) {
        rows.push_back({"old", true, 0});
        rows.push_back({"old", true, 100});
        rows.push_back({"old", true, 1000});
    }
    bool goalsMet = true;
    std::vector<std::string> breakdown;
    for (std::size_t r = 0; r < rows.size(); ++r) {
        Plan plan = base;
        plan.rate = rows[r].rate;
        plan.old = rows[r].old;
        plan.esp = rows[r].esp;
        plan.utf8 = rows[r].utf8;
        plan.seconds = plan.rate == 0 ? std::min(base.seconds, 10.0) : base.seconds;
        std::vector<Figures> results;
        std::string platform;
        for (int i = 0; i < runs; ++i)
            results.push_back(PacedRun(plan, platform));
        if (r == 0) {
            std::printf(
                "Paced receive on %s: %zu-byte lines at absolute deadlines, %.0f s settle, then %.0f s "
                "measured (idle: %.0f s), median of %d run(s); ESP log rows: the coloured UTF-8 log of "
                "view_bench, in the view named\n\n",
                platform.c_str(), kLineBytes, base.settleSeconds, base.seconds, std::min(base.seconds, 10.0),
                runs);
            std::printf(
                "| pane | lines/s | CPU %% of a core | context switches/s | viewport paints/s | scroll bar "
                "paints/s | threads | all lines arrived |\n|---|---|---|---|---|---|---|---|\n");
        }
        const Figures f = MedianOf(results);
        const std::string rate = plan.rate == 0 ? "idle" : std::to_string(static_cast<int>(plan.rate));
        breakdown.push_back(std::string("- ") + rows[r].pane + ", " + rate + ": " + results.back().byThread);
        std::printf("| %s | %s | %.2f | %.0f | %.1f | %.1f | %.0f | %s |\n", rows[r].pane, rate.c_str(),
                    f.cpuPercent, f.switchesPerSecond, f.paintsPerSecond, f.barPaintsPerSecond, f.threads,
                    f.allArrived ? "yes" : "NO");
        std::fflush(stdout);
        if (!plan.old) {
            if (plan.rate == 0) goalsMet = goalsMet && f.cpuPercent == 0 && f.switchesPerSecond == 0;
            if (plan.rate == 100) goalsMet = goalsMet && f.cpuPercent <= 2 && f.switchesPerSecond <= 250;
            if (plan.rate == 1000) goalsMet = goalsMet && f.cpuPercent <= 5;
            goalsMet = goalsMet && f.allArrived;
        }
    }
    std::printf(
        "\nGoals for the new pane (idle 0 %% and 0 switches/s; 100 lines/s <= 2 %% and <= 250 switches/s; "
        "1000 lines/s <= 5 %%; every line arrived): %s\n",
        goalsMet ? "met" : "NOT met");
    if (byThread) {
        std::printf("\nPer thread name (threads of that name: switches/s, CPU %% of a core), last run of "
                    "each row:\n\n");
        for (const std::string& line : breakdown)
            std::printf("%s\n", line.c_str());
    }
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    const std::string port = ArgText(argc, argv, "--child", {});
    if (!port.empty())
        return Child(argc, argv, port, ArgText(argc, argv, "--pane", "new") == "old",
                     ArgText(argc, argv, "--view", "latin1") == "utf8");
    try {
        return Parent(argc, argv);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "pace_bench: %s\n", e.what());
        return 1;
    }
}
