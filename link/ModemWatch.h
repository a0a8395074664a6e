// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "link/ModemLines.h"

#include <atomic>
#include <functional>
#include <thread>

namespace tamsel {

// Watches CTS, DSR, DCD and RI of an open port from a thread of its own, asleep in the kernel
// until one changes (no wake-ups while the lines are still), and reports the TIOCM_* bits of
// all lines after each change. Ends by itself when the driver cannot wait for changes or the
// line is lost; Stop() (also run by the destructor) ends it from the owner's thread.
class ModemWatch {
public:
    // `changed` runs on the watch thread.
    ModemWatch(ModemLines& lines, int fd, std::function<void(int bits)> changed);
    ~ModemWatch() { Stop(); }
    ModemWatch(const ModemWatch&) = delete;
    ModemWatch& operator=(const ModemWatch&) = delete;

    void Stop();

    static constexpr const char* kThreadName = "tamsel lines";

private:
    void Run(int fd);

    ModemLines& m_lines;
    std::function<void(int)> m_changed;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

} // namespace tamsel
