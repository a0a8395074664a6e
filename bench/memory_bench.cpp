// SPDX-License-Identifier: GPL-3.0-or-later
// Memory benchmark: how much received text the program holds when memory runs out. Each row runs
// in a child process under an address-space limit (setrlimit RLIMIT_AS) of its size when the
// limit is set plus a headroom: the line store alone, fed until a delivery fails, and the real
// window on a pty, fed by this process until it shows its "Not enough memory" report. The goal:
// the text held is at least 90 % of the headroom.
//
//   bench/run                 (runs it after the others)
//   build/bench/memory_bench [--headroom-mb N]     (without it: 300 MB, then 1000 MB)
#include "Args.h"
#include "Feed.h"
#include "app/AddressSpace.h"
#include "app/TamselMain.h"
#include "lines/LineStore.h"
#include "pane/OutputPane.h"
#include "support/MemoryCgroup.h"
#include "support/Pty.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <memory>
#include <poll.h>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace tamsel;
using namespace tamsel::bench;

namespace {

// Sets a child's limit; returns the headroom it leaves.
using Limiter = std::function<std::uint64_t()>;

// What a child tells the parent through its pipe.
struct Held {
    std::uint64_t bytes = 0, lines = 0, headroom = 0;
    bool reported = false; // the window showed its report
};

std::size_t AddressSpaceBytes() {
    std::size_t kib = 0;
    if (FILE* f = std::fopen("/proc/self/status", "re")) {
        char line[256];
        while (std::fgets(line, sizeof line, f))
            if (std::sscanf(line, "VmSize: %zu kB", &kib) == 1) break;
        std::fclose(f);
    }
    return kib * 1024;
}

// Limits this process to what it maps now plus `headroom`; returns the headroom.
std::uint64_t LimitAddressSpace(std::size_t headroom) {
    const rlim_t limit = AddressSpaceBytes() + headroom;
    const rlimit r{limit, limit};
    if (::setrlimit(RLIMIT_AS, &r) != 0) std::perror("setrlimit");
    return headroom;
}

void Tell(int fd, const Held& held) {
    if (::write(fd, &held, sizeof held) != sizeof held) _exit(3);
}

// The line store alone: lines of `length` bytes (0: one endless line) until a delivery fails.
void StoreChild(int fd, std::size_t length, const Limiter& limit) {
    LineStore store;
    const std::string chunk(length ? length - 1 : 64 << 10, 'm');
    Held held;
    held.headroom = limit();
    try {
        for (bool first = true;; first = false) {
            if (length || first)
                store.AppendLine(chunk);
            else
                store.ExtendLastLine(chunk);
        }
    } catch (const std::bad_alloc&) {
    }
    held.bytes = store.ByteCount();
    held.lines = store.LineCount();
    Tell(fd, held);
}

// The real window on `port`, opened through "Open COM"; the parent streams until the report.
void WindowChild(int fd, const std::string& port, const Limiter& limit) {
    int argc = 1;
    char name[] = "memory_bench";
    char* argv[] = {name, nullptr};
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("tamsel monitor"));
    SpareAddressSpace(); // as the program does
    TMainForm form([port] { return std::vector<std::string>{port}; });
    form.show();
    form.OpenCOM->click();
    QCoreApplication::processEvents();
    Held held;
    held.headroom = limit();
    QTimer poll; // the report is a modal box: note what the pane holds then, and end
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box) return;
        held.reported = box->text().startsWith(QStringLiteral("Not enough memory"));
        held.bytes = form.SerialIn->Store().ByteCount();
        held.lines = form.SerialIn->LineCount();
        Tell(fd, held);
        _exit(0); // nothing left to free or flush: the limit may leave no room for an orderly end
    });
    poll.start(20);
    app.exec();
}

// Runs `child` in a child process; while it runs, `feed` is called now and then. Nothing when
// the child ended without telling (killed, or ended by an uncaught failure), or did not tell
// within 2 minutes (`hung`: it is killed then).
template <class Child, class Feed>
std::optional<Held> RunChild(Child child, Feed feed, int* status, bool* hung) {
    int pipe[2];
    if (::pipe2(pipe, O_CLOEXEC) != 0) return std::nullopt;
    std::fflush(stdout);
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(pipe[0]);
        child(pipe[1]);
        _exit(0);
    }
    ::close(pipe[1]);
    Held held;
    std::size_t got = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    for (*hung = false;;) {
        if (std::chrono::steady_clock::now() > deadline) { // a window that no longer answers
            *hung = true;
            ::kill(pid, SIGKILL);
            break;
        }
        pollfd p{pipe[0], POLLIN, 0};
        if (::poll(&p, 1, 0) > 0) {
            const ssize_t n = ::read(pipe[0], reinterpret_cast<char*>(&held) + got, sizeof held - got);
            if (n <= 0) break;
            got += static_cast<std::size_t>(n);
            if (got == sizeof held) break;
        }
        feed();
    }
    ::close(pipe[0]);
    ::waitpid(pid, status, 0);
    if (got != sizeof held) return std::nullopt;
    return held;
}

void Row(const char* what, const std::optional<Held>& held, int status, bool hung) {
    if (hung) {
        std::printf("| %s | — | — | — | — | no report within 2 minutes: hung |\n", what);
        return;
    }
    if (!held) {
        std::printf("| %s | — | — | — | — | ended without a report (%s %d) |\n", what,
                    WIFSIGNALED(status) ? "signal" : "exit",
                    WIFSIGNALED(status) ? WTERMSIG(status) : WEXITSTATUS(status));
        return;
    }
    const auto share = [&](std::uint64_t bytes) {
        return static_cast<double>(bytes) / static_cast<double>(held->headroom);
    };
    const double text = share(held->bytes), stored = share(held->bytes + 8 * held->lines);
    std::printf("| %s | %.0f | %llu | %.0f %% | %.0f %% | %s |\n", what,
                static_cast<double>(held->bytes) / 1e6, static_cast<unsigned long long>(held->lines),
                100 * text, 100 * stored, text >= 0.9 ? "met" : "NOT met");
    std::fflush(stdout);
}

// One table: each row's child under `limit`, described by `how`.
void Table(std::size_t headroom, const char* how, const std::function<Limiter()>& makeLimit) {
    std::printf("Text held when memory runs out, under %s of the size at the start plus %.0f MB, a child "
                "process per row\n\n",
                how, static_cast<double>(headroom) / 1e6);
    std::printf("| what | text held MB | lines | text, share of the headroom | text and its line index (8 "
                "bytes a line) | text >= 90 %% |\n|---|---|---|---|---|---|\n");
    for (const std::size_t length : {std::size_t{32}, std::size_t{200}, std::size_t{0}}) {
        int status = 0;
        bool hung = false;
        const Limiter limit = makeLimit();
        const auto held =
            RunChild([&](int fd) { StoreChild(fd, length, limit); }, [] { ::usleep(1000); }, &status, &hung);
        const std::string what = length ? "line store, lines of " + std::to_string(length) + " bytes"
                                        : std::string("line store, one endless line");
        Row(what.c_str(), held, status, hung);
    }
    for (const std::size_t length : {std::size_t{32}, std::size_t{200}, std::size_t{0}}) {
        test::Pty device;
        ::fcntl(device.master(), F_SETFL, ::fcntl(device.master(), F_GETFL) | O_NONBLOCK);
        std::string stream;
        for (std::size_t i = 0; i < 4096; ++i)
            stream += length ? LineText(i, length) + "\n" : std::string(256, 'e');
        std::size_t at = 0;
        const auto feed = [&] {
            pollfd p{device.master(), POLLOUT, 0};
            if (::poll(&p, 1, 1) <= 0 || !(p.revents & POLLOUT)) return;
            const ssize_t n = ::write(device.master(), stream.data() + at, stream.size() - at);
            if (n > 0) at = (at + static_cast<std::size_t>(n)) % stream.size();
        };
        int status = 0;
        bool hung = false;
        const Limiter limit = makeLimit();
        const auto held =
            RunChild([&](int fd) { WindowChild(fd, device.path(), limit); }, feed, &status, &hung);
        std::string what = length ? "window on a pty, lines of " + std::to_string(length) + " bytes"
                                  : std::string("window on a pty, one endless line");
        if (held && !held->reported) what += " (another message came first)";
        Row(what.c_str(), held, status, hung);
    }
    std::printf("\n");
}

} // namespace

int main(int argc, char** argv) {
    // The store leaves 16 MiB to the rest of the program: a larger headroom shows less of it.
    for (const double mb : ArgText(argc, argv, "--headroom-mb", {}).empty()
                               ? std::vector<double>{300, 1000}
                               : std::vector<double>{Arg(argc, argv, "--headroom-mb", 300)}) {
        const auto headroom = static_cast<std::size_t>(mb * 1e6);
        Table(headroom, "an address-space limit (RLIMIT_AS)",
              [&] { return [headroom] { return LimitAddressSpace(headroom); }; });
        // A cgroup per row, made and removed by this process; a machine that allows none skips it.
        if (!test::MemoryCgroup().Made()) {
            std::printf("No memory cgroup can be made here: the cgroup rows are left out.\n\n");
            continue;
        }
        std::unique_ptr<test::MemoryCgroup> group;
        Table(headroom, "a memory cgroup limit", [&]() -> Limiter {
            group.reset(); // the last row's child has ended: its group is empty
            group = std::make_unique<test::MemoryCgroup>();
            return [g = group.get(), headroom] { return g->Join(headroom); };
        });
    }
    return 0;
}
