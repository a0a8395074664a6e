// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <atomic>
#include <chrono>
#include <pthread.h>

namespace tamsel {

// The modem-line and RS-485 calls of an open port, behind one seam so tests can check their
// order and timing. Each returns 0 or the errno of the failed call. The calls a fake does not
// care about answer as a port without those lines (ENOTTY).
class ModemLines {
public:
    virtual ~ModemLines() = default;

    virtual int SetDtr(int fd, bool on) = 0;
    virtual int SetRts(int fd, bool on) = 0;
    // Lets the driver raise RTS itself while it sends (RS-485 "RTS on send"); remembers what
    // was set before so RestoreRs485 can put it back.
    virtual int EnableRs485RtsOnSend(int fd) = 0;
    virtual int RestoreRs485(int fd) = 0;
    // Waits until the bytes handed to the driver have gone out.
    virtual int Drain(int fd) = 0;

    // The TIOCM_* bits of all lines now.
    virtual int GetLines(int fd, int& bits);
    // Waits, asleep, until CTS, DSR, DCD or RI changes. Returns ECANCELED once `stop` is set
    // and WakeWaiter() called (from another thread).
    virtual int WaitForChange(int fd, const std::atomic<bool>& stop);
    // Ends a WaitForChange() running on another thread whose `stop` is set; returns when it did.
    virtual void WakeWaiter() {}
    // A break of 0.25 to 0.5 s.
    virtual int SendBreak(int fd);
    // Holds a line state for a reset sequence.
    virtual void Hold(std::chrono::milliseconds time);
};

// The real calls (ioctl, tcdrain, tcsendbreak).
class SystemModemLines : public ModemLines {
public:
    int SetDtr(int fd, bool on) override;
    int SetRts(int fd, bool on) override;
    int EnableRs485RtsOnSend(int fd) override;
    int RestoreRs485(int fd) override;
    int Drain(int fd) override;
    int GetLines(int fd, int& bits) override;
    int WaitForChange(int fd, const std::atomic<bool>& stop) override;
    void WakeWaiter() override;
    int SendBreak(int fd) override;

private:
    bool m_haveSavedRs485 = false;
    unsigned char m_savedRs485[64] = {}; // a struct serial_rs485, kept opaque to keep kernel headers here
    // The thread inside TIOCMIWAIT, which only a signal wakes.
    std::atomic<bool> m_inWait{false};
    std::atomic<pthread_t> m_waiter{};
};

// A port without modem lines (a pseudo-terminal) answers these; that is not an error.
bool IsNoModemLines(int errorCode);

} // namespace tamsel
