// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "link/ModemLines.h"

#include <cerrno>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <sys/ioctl.h>
#include <vector>

namespace tamsel::test {

// A driver with modem lines and without RS-485 mode: records every call in order (holds with
// their time, not waited out), and reports the line changes the test feeds it.
class FakeLines : public ModemLines {
public:
    using Log = std::vector<std::string>;
    // The log is borrowed, so it must outlive this object. Note appends to it without taking
    // m_mutex.
    explicit FakeLines(Log* log) : m_log(log) {}
    int SetDtr(int, bool on) override { return Note(on ? "DTR on" : "DTR off"); }
    int SetRts(int, bool on) override { return Note(on ? "RTS on" : "RTS off"); }
    // ENOTTY is the usual answer of a driver that lacks an ioctl. Neither RS-485 call is logged.
    int EnableRs485RtsOnSend(int) override { return ENOTTY; }
    int RestoreRs485(int) override { return 0; }
    int Drain(int) override { return Note("drain"); }
    int SendBreak(int) override { return Note("break"); }
    void Hold(std::chrono::milliseconds time) override {
        Note("hold " + std::to_string(time.count()) + " ms");
    }
    int GetLines(int, int& bits) override {
        std::lock_guard lock(m_mutex);
        bits = m_bits;
        return 0;
    }
    // Each call takes one queued change, so two changes need two calls. One queued before the call
    // returns at once, and `stop` wins over queued changes.
    int WaitForChange(int, const std::atomic<bool>& stop) override {
        std::unique_lock lock(m_mutex);
        ++m_waits;
        m_changed.wait(lock, [&] { return stop || !m_pending.empty(); });
        if (stop) return ECANCELED;
        m_bits = m_pending.front();
        m_pending.pop_front();
        return 0;
    }
    // Sets no flag itself: the caller sets `stop` first, or the waiter finds nothing new and
    // sleeps again. Holding the mutex keeps the wake from falling between the waiter's check and
    // its sleep.
    void WakeWaiter() override {
        std::lock_guard lock(m_mutex);
        m_changed.notify_all();
        ++m_wakes;
    }
    // GetLines keeps reporting the old bits until WaitForChange takes this one from the queue.
    void Change(int bits) {
        std::lock_guard lock(m_mutex);
        m_pending.push_back(bits);
        m_changed.notify_all();
    }
    int Wakes() {
        std::lock_guard lock(m_mutex);
        return m_wakes;
    }

private:
    int Note(std::string what) {
        m_log->push_back(std::move(what));
        return 0;
    }
    Log* m_log;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<int> m_pending;
    int m_bits = TIOCM_CTS;
    int m_waits = 0, m_wakes = 0;
};

} // namespace tamsel::test
