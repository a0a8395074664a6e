// SPDX-License-Identifier: GPL-3.0-or-later
#include "link/ModemLines.h"

#include <cerrno>
#include <cstring>
#include <linux/serial.h>
#include <sys/ioctl.h>
#include <termios.h>

namespace tamsel {

static_assert(sizeof(serial_rs485) <= 64, "saved RS-485 buffer too small");

static int Result(int rc) {
    return rc == 0 ? 0 : errno;
}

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
    if (rc != 0) m_haveSavedRs485 = false;
    return rc;
}

int SystemModemLines::RestoreRs485(int fd) {
    if (!m_haveSavedRs485) return 0;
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

bool IsNoModemLines(int errorCode) {
    return errorCode == ENOTTY || errorCode == EINVAL;
}

} // namespace tamsel
