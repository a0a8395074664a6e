// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

namespace tamsel {

// The modem-line and RS-485 calls of an open port, behind one seam so tests can check their
// order. Each returns 0 or the errno of the failed call.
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
};

// The real calls (ioctl, tcdrain).
class SystemModemLines : public ModemLines {
public:
    int SetDtr(int fd, bool on) override;
    int SetRts(int fd, bool on) override;
    int EnableRs485RtsOnSend(int fd) override;
    int RestoreRs485(int fd) override;
    int Drain(int fd) override;

private:
    bool m_haveSavedRs485 = false;
    unsigned char m_savedRs485[64] = {}; // a struct serial_rs485, kept opaque to keep kernel headers here
};

// A port without modem lines (a pseudo-terminal) answers these; that is not an error.
bool IsNoModemLines(int errorCode);

} // namespace tamsel
