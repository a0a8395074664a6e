// SPDX-License-Identifier: GPL-3.0-or-later
#include "link/ModemLines.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <linux/serial.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <thread>

namespace tamsel {

// Turns modem-line, RS-485, break and drain requests into ioctl and termios calls, and reports
// each outcome as 0 or an errno. Enabling RS-485 keeps the driver's previous settings as raw bytes
// in the object, and restoring writes them back once. The wait for a line change sleeps in the
// kernel, so another thread ends it by setting the stop flag and then signalling the waiter until
// it has left.
static_assert(sizeof(serial_rs485) <= 64, "saved RS-485 buffer too small");

static int Result(int rc) {
    return rc == 0 ? 0 : errno;
}

// TIOCMBIS raises and TIOCMBIC lowers just the lines in the mask, so setting DTR leaves RTS as it
// was.
static int SetLine(int fd, int line, bool on) {
    return Result(::ioctl(fd, on ? TIOCMBIS : TIOCMBIC, &line));
}

int SystemModemLines::SetDtr(int fd, bool on) {
    return SetLine(fd, TIOCM_DTR, on);
}

int SystemModemLines::SetRts(int fd, bool on) {
    return SetLine(fd, TIOCM_RTS, on);
}

int SystemModemLines::EnableRs485RtsOnSend(int fd) {
    serial_rs485 conf{};
    if (::ioctl(fd, TIOCGRS485, &conf) != 0) return errno;
    std::memcpy(m_savedRs485, &conf, sizeof conf);
    m_haveSavedRs485 = true;
    conf.flags |= SER_RS485_ENABLED | SER_RS485_RTS_ON_SEND;
    conf.flags &= ~static_cast<__u32>(SER_RS485_RTS_AFTER_SEND);
    const int rc = Result(::ioctl(fd, TIOCSRS485, &conf));
    // The driver kept its old settings, so RestoreRs485() has nothing to put back.
    if (rc != 0) m_haveSavedRs485 = false;
    return rc;
}

int SystemModemLines::RestoreRs485(int fd) {
    if (!m_haveSavedRs485) return 0;
    // Cleared before the call, so a second restore does nothing and returns 0.
    m_haveSavedRs485 = false;
    serial_rs485 conf{};
    std::memcpy(&conf, m_savedRs485, sizeof conf);
    return Result(::ioctl(fd, TIOCSRS485, &conf));
}

int SystemModemLines::Drain(int fd) {
    int rc;
    do
        rc = ::tcdrain(fd);
    while (rc != 0 && errno == EINTR);
    return Result(rc);
}

int ModemLines::GetLines(int, int&) {
    return ENOTTY;
}

int ModemLines::WaitForChange(int, const std::atomic<bool>&) {
    return ENOTTY;
}

int ModemLines::SendBreak(int) {
    return ENOTTY;
}

void ModemLines::Hold(std::chrono::milliseconds time) {
    std::this_thread::sleep_for(time);
}

int SystemModemLines::GetLines(int fd, int& bits) {
    return Result(::ioctl(fd, TIOCMGET, &bits));
}

namespace {
void Interrupted(int) {}

// A signal of our own, without SA_RESTART, so that TIOCMIWAIT returns EINTR.
int WakeSignal() {
    // Installed once, before the first signal can be sent: the default action of SIGRTMIN would
    // end the process.
    static const int signal = [] {
        struct sigaction action {};
        action.sa_handler = Interrupted;
        sigemptyset(&action.sa_mask);
        ::sigaction(SIGRTMIN, &action, nullptr);
        return SIGRTMIN;
    }();
    return signal;
}
} // namespace

int SystemModemLines::WaitForChange(int fd, const std::atomic<bool>& stop) {
    WakeSignal();
    // Stored before m_inWait turns true, because WakeWaiter() reads the thread id as soon as it
    // sees that flag.
    m_waiter = ::pthread_self();
    m_inWait = true;
    int rc = 0;
    // An interrupted wait comes back here: with `stop` set it ends as ECANCELED, while an
    // unrelated signal just starts the wait again.
    do
        rc = stop ? ECANCELED : Result(::ioctl(fd, TIOCMIWAIT, TIOCM_CTS | TIOCM_DSR | TIOCM_CD | TIOCM_RNG));
    while (rc == EINTR);
    m_inWait = false;
    return rc;
}

void SystemModemLines::WakeWaiter() {
    // A signal sent just before the waiter enters the call is lost: send again until it is out.
    while (m_inWait) {
        ::pthread_kill(m_waiter, WakeSignal());
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

int SystemModemLines::SendBreak(int fd) {
    return Result(::tcsendbreak(fd, 0));
}

bool IsNoModemLines(int errorCode) {
    return errorCode == ENOTTY || errorCode == EINVAL;
}

} // namespace tamsel
