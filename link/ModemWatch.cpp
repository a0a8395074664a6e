// SPDX-License-Identifier: GPL-3.0-or-later
#include "link/ModemWatch.h"

#include <pthread.h>

namespace tamsel {

// Loops on a thread of its own, waiting for a line change and then reading the lines, until either
// call fails.
ModemWatch::ModemWatch(ModemLines& lines, int fd, std::function<void(int bits)> changed)
    : m_lines(lines), m_changed(std::move(changed)), m_thread([this, fd] { Run(fd); }) {}

void ModemWatch::Run(int fd) {
    ::pthread_setname_np(::pthread_self(), kThreadName);
    while (m_lines.WaitForChange(fd, m_stop) == 0) {
        int bits = 0;
        if (m_lines.GetLines(fd, bits) != 0) return;
        m_changed(bits);
    }
}

void ModemWatch::Stop() {
    if (!m_thread.joinable()) return;
    // Set before the wake, since an interrupted wait checks it and would otherwise sleep again.
    m_stop = true;
    m_lines.WakeWaiter();
    m_thread.join();
}

} // namespace tamsel
