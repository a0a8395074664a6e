// SPDX-License-Identifier: GPL-3.0-or-later
// What waiting costs: the watch for an unplugged device to come back (inotify) and the watch on
// the modem lines (TIOCMIWAIT, here through a seam that sleeps as the kernel would), each left
// alone for a while. Both should take no CPU and wake up not at all.
//
//   build/bench/wait_bench [--quick] [--seconds S]
#include "Args.h"
#include "ProcStats.h"
#include "link/DeviceWatch.h"
#include "link/ModemWatch.h"
#include "support/TempFolder.h"

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <thread>
#include <unistd.h>

using namespace tamsel;
using namespace tamsel::bench;

namespace {

// Lines that never change: the wait sleeps on a condition until it is stopped.
class StillLines : public ModemLines {
public:
    int SetDtr(int, bool) override { return 0; }
    int SetRts(int, bool) override { return 0; }
    int EnableRs485RtsOnSend(int) override { return 0; }
    int RestoreRs485(int) override { return 0; }
    int Drain(int) override { return 0; }
    int WaitForChange(int, const std::atomic<bool>& stop) override {
        std::unique_lock lock(m_mutex);
        m_woken.wait(lock, [&] { return stop.load(); });
        return ECANCELED;
    }
    void WakeWaiter() override {
        std::lock_guard lock(m_mutex);
        m_woken.notify_all();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_woken;
};

void Row(const char* what, const char* thread, double seconds) {
    ThreadTotals totals(::getpid());
    std::this_thread::sleep_for(std::chrono::milliseconds(100)); // the thread is up and asleep
    totals.Start();
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    totals.Sample();
    const auto byName = totals.ByName();
    const auto it = byName.find(thread);
    if (it == byName.end()) {
        std::printf("| %s | thread not found | - |\n", what);
        return;
    }
    std::printf("| %s | %.2f %% | %.2f |\n", what, 100.0 * it->second.cpuSeconds / seconds,
                static_cast<double>(it->second.switches) / seconds);
}

} // namespace

int main(int argc, char** argv) {
    const double seconds = Arg(argc, argv, "--seconds", HasFlag(argc, argv, "--quick") ? 3 : 10);
    std::printf("Waiting, %.0f s each (goal: 0 %% CPU, 0 wake-ups/s)\n\n", seconds);
    std::printf("| wait | CPU | wake-ups/s |\n|---|---|---|\n");
    {
        test::TempFolder folder;
        DeviceWatch watch("USB 0403:6001 serial NONE", folder.File("ttyUSB0"),
                          {folder.File("sys"), folder.path().string()}, [](const std::string&) {});
        if (watch.Error() != 0) {
            std::printf("| device to come back | inotify failed: %d | - |\n", watch.Error());
        } else {
            Row("device to come back (inotify)", DeviceWatch::kThreadName, seconds);
        }
    }
    {
        StillLines lines;
        ModemWatch watch(lines, -1, [](int) {});
        Row("modem-line watch, lines still (a driver stand-in)", ModemWatch::kThreadName, seconds);
    }
}
