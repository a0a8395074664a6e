// SPDX-License-Identifier: GPL-3.0-or-later
#include "ProcStats.h"

#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/syscall.h>
#include <unistd.h>
#include <vector>

namespace tamsel::bench {

namespace {

// Gets CPU, scheduling and memory figures by parsing text files under /proc. ThreadTotals keeps a
// first and a last reading per thread: Start sets both, Sample moves the last one, and the totals
// add up the differences, so they stay zero until a Sample follows Start. The free functions read
// their files afresh on each call. A file that cannot be read gives empty text, zero or no value,
// which is how a thread that ends during a reading is passed over.
std::string Slurp(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// utime + stime from a stat line; the command name in parentheses may hold spaces.
std::uint64_t StatTicks(const std::string& stat) {
    // The last parenthesis is sought because the name may contain one too: in "7 (a) b) S 1" the
    // fields start at "S", two characters after it.
    const auto close = stat.rfind(')');
    if (close == std::string::npos) return 0;
    std::istringstream fields(stat.substr(close + 2));
    std::string field;
    std::uint64_t utime = 0, stime = 0;
    for (int i = 3; fields >> field; ++i) { // field 3 is the state
        if (i == 14) utime = std::stoull(field);
        if (i == 15) {
            stime = std::stoull(field);
            break;
        }
    }
    return utime + stime;
}

// The number after `key` in a /proc status text.
long StatusValue(const std::string& status, const char* key) {
    // atol skips the blanks after the key and stops at the unit, so "VmHWM:  2048 kB" gives 2048.
    const auto at = status.find(key);
    return at == std::string::npos ? 0 : std::atol(status.c_str() + at + std::strlen(key));
}

// The first two fields of a schedstat file: nanoseconds run, and ready to run but waiting for a CPU.
std::optional<SchedTimes> ReadSchedTimes(const std::string& path) {
    std::optional<SchedTimes> t;
    unsigned long long run = 0, wait = 0;
    if (FILE* f = std::fopen(path.c_str(), "r")) {
        // Both numbers have to be there. Nanoseconds become milliseconds: 2,500,000 gives 2.5.
        if (std::fscanf(f, "%llu %llu", &run, &wait) == 2)
            t = SchedTimes{static_cast<double>(run) / 1e6, static_cast<double>(wait) / 1e6};
        std::fclose(f);
    }
    return t;
}

std::string TaskPath(pid_t pid, pid_t tid) {
    return "/proc/" + std::to_string(pid) + "/task/" + std::to_string(tid);
}

// The threads of process `pid`, from /proc/PID/task.
std::vector<pid_t> TaskIds(pid_t pid) {
    std::vector<pid_t> tids;
    DIR* d = ::opendir(("/proc/" + std::to_string(pid) + "/task").c_str());
    if (!d) return tids;
    // Thread entries start with a digit, which leaves out "." and "..".
    while (const dirent* e = ::readdir(d))
        if (e->d_name[0] >= '0' && e->d_name[0] <= '9') tids.push_back(std::atoi(e->d_name));
    ::closedir(d);
    return tids;
}

// A thread's name, from its comm file.
std::string TaskName(pid_t pid, pid_t tid) {
    std::string name = Slurp(TaskPath(pid, tid) + "/comm");
    // The file ends in a newline, which would keep the name from matching in SchedTimesOf.
    while (!name.empty() && name.back() == '\n')
        name.pop_back();
    return name;
}

} // namespace

std::map<pid_t, ThreadTotals::Counts> ThreadTotals::Read() const {
    std::map<pid_t, Counts> counts;
    for (const pid_t tid : TaskIds(m_pid)) {
        const std::string task = TaskPath(m_pid, tid);
        const std::string stat = Slurp(task + "/stat");
        const std::string status = Slurp(task + "/status");
        if (stat.empty() || status.empty()) continue; // ended while we looked
        // The newline ties the first key to the start of a line, since the same words also end the
        // nonvoluntary key.
        counts[tid] = {StatTicks(stat),
                       static_cast<std::uint64_t>(StatusValue(status, "\nvoluntary_ctxt_switches:") +
                                                  StatusValue(status, "nonvoluntary_ctxt_switches:"))};
    }
    return counts;
}

std::string ThreadTotals::Name(pid_t tid) const {
    // The main thread's id equals the process id.
    return tid == m_pid ? "main" : TaskName(m_pid, tid);
}

void ThreadTotals::Start() {
    m_threads.clear();
    for (const auto& [tid, c] : Read())
        m_threads[tid] = {c, c, Name(tid)};
}

void ThreadTotals::Sample() {
    for (const auto& [tid, c] : Read()) {
        // A thread not seen before gets zero as its first reading, so all its work counts: one
        // that turns up with 40 ticks adds 40. For a known thread try_emplace changes nothing, and
        // only the last reading is replaced.
        auto [it, added] = m_threads.try_emplace(tid, Thread{{}, c, {}});
        if (added)
            it->second.name = Name(tid);
        else
            it->second.last = c;
    }
}

std::map<std::string, ThreadTotals::Share> ThreadTotals::ByName() const {
    std::map<std::string, Share> shares;
    // Ticks per second: at 100, a difference of 250 ticks is 2.5 s.
    const auto tick = static_cast<double>(::sysconf(_SC_CLK_TCK));
    for (const auto& [tid, t] : m_threads) {
        Share& s = shares[t.name];
        s.cpuSeconds += static_cast<double>(t.last.ticks - t.first.ticks) / tick;
        s.switches += t.last.switches - t.first.switches;
        ++s.threads;
    }
    return shares;
}

double ThreadTotals::CpuSeconds() const {
    std::uint64_t ticks = 0;
    for (const auto& [tid, t] : m_threads)
        ticks += t.last.ticks - t.first.ticks;
    return static_cast<double>(ticks) / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

std::uint64_t ThreadTotals::ContextSwitches() const {
    std::uint64_t n = 0;
    for (const auto& [tid, t] : m_threads)
        n += t.last.switches - t.first.switches;
    return n;
}

bool WaitsInPoll(pid_t pid, pid_t tid) {
    // "running" while it runs, else the number of the syscall it sleeps in and its arguments.
    const std::string call = Slurp(TaskPath(pid, tid) + "/syscall");
    // Text such as "running" or "-1" names no syscall, and an unreadable file gives empty text.
    if (call.empty() || call[0] < '0' || call[0] > '9') return false;
    const long number = std::atol(call.c_str());
#ifdef SYS_poll
    // Some architectures have no poll syscall, only ppoll.
    if (number == SYS_poll) return true;
#endif
    return number == SYS_ppoll;
}

std::optional<SchedTimes> ThisThreadSchedTimes() {
    return ReadSchedTimes("/proc/thread-self/schedstat");
}

std::optional<SchedTimes> SchedTimesOf(const std::string& name) {
    std::optional<SchedTimes> sum;
    const pid_t self = ::getpid();
    for (const pid_t tid : TaskIds(self)) {
        if (TaskName(self, tid) != name) continue;
        if (const auto t = ReadSchedTimes(TaskPath(self, tid) + "/schedstat")) {
            // The sum is created at the first readable thread, so no match stays distinct from a
            // total of zero.
            if (!sum) sum.emplace();
            sum->runMs += t->runMs;
            sum->waitMs += t->waitMs;
        }
    }
    return sum;
}

long ResidentBytes() {
    long pages = 0, resident = 0;
    if (FILE* f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
        std::fclose(f);
    }
    // The second field counts pages: 1000 pages of 4096 bytes are 4,096,000 bytes. A failed read
    // gives 0.
    return resident * ::sysconf(_SC_PAGESIZE);
}

long PeakResidentBytes() {
    // The kernel gives this value in units of 1024 bytes.
    return StatusValue(Slurp("/proc/self/status"), "VmHWM:") * 1024;
}

bool ResetPeakResident() {
    std::ofstream out("/proc/self/clear_refs");
    out << "5";
    // Closing flushes the buffered text, so a refusal by the kernel shows in the stream's state
    // only after this.
    out.close();
    return !out.fail();
}

} // namespace tamsel::bench
