// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <sys/types.h>

namespace tamsel::bench {

// CPU time and context switches of another process, summed over its threads from
// /proc/PID/task/*. Sampled now and then, so a thread that ends between two samples still
// counts up to the last time it was seen.
class ThreadTotals {
public:
    explicit ThreadTotals(pid_t pid) : m_pid(pid) {}

    // Takes the current counts as the zero: threads seen now count from here, later ones from 0.
    void Start();
    void Sample();

    double CpuSeconds() const;
    std::uint64_t ContextSwitches() const;
    std::size_t ThreadsSeen() const { return m_threads.size(); }

    struct Share {
        double cpuSeconds = 0;
        std::uint64_t switches = 0;
        int threads = 0;
    };
    // The same totals per thread name (threads of one name, such as a pool, together).
    std::map<std::string, Share> ByName() const;

private:
    struct Counts {
        std::uint64_t ticks = 0;    // utime + stime
        std::uint64_t switches = 0; // voluntary + nonvoluntary
    };
    struct Thread {
        Counts first, last;
        std::string name;
    };
    std::map<pid_t, Counts> Read() const;
    std::string Name(pid_t tid) const;

    pid_t m_pid;
    std::map<pid_t, Thread> m_threads;
};

// Whether thread `tid` of `pid` is blocked in poll or ppoll, as an idle event loop is (from
// /proc/PID/task/TID/syscall, which only a process allowed to trace it may read).
bool WaitsInPoll(pid_t pid, pid_t tid);

// How long a thread of this process ran, and how long it was ready to run but waited for a
// CPU, since it began (from /proc/self/task/TID/schedstat).
struct SchedTimes {
    double runMs = 0, waitMs = 0;
};
std::optional<SchedTimes> ThisThreadSchedTimes();
// Summed over this process's threads called `name`; nothing when there are none.
std::optional<SchedTimes> SchedTimesOf(const std::string& name);

// This process's memory from /proc/self.
long ResidentBytes();
long PeakResidentBytes(); // VmHWM
// Sets the peak to the current resident size; false when the kernel does not allow it.
bool ResetPeakResident();

} // namespace tamsel::bench
