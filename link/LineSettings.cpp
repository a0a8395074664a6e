// SPDX-License-Identifier: GPL-3.0-or-later
#include "link/LineSettings.h"

namespace tamsel {

namespace {

// Input processing that must be off for binary data to pass unchanged.
constexpr tcflag_t kInputOff = IGNBRK | BRKINT         // a break reads as a 0 byte, not a signal or nothing
                               | PARMRK                // no 0xFF 0x00 marks inserted before bad bytes
                               | ISTRIP                // keep the eighth bit
                               | INLCR | IGNCR | ICRNL // CR and LF arrive as sent
                               | IXON | IXOFF          // 0x11 and 0x13 are data, not XON/XOFF
                               | IXANY                 // any byte would restart stopped output
                               | INPCK                 // no parity to check
                               | IMAXBEL;              // a full input buffer would echo BEL to the device
constexpr tcflag_t kLocalOff = ECHO | ECHOE | ECHOK | ECHONL | ICANON | ISIG | IEXTEN;
constexpr tcflag_t kControlOff = CSIZE | PARENB | PARODD | CSTOPB | CRTSCTS;
constexpr tcflag_t kControlOn = CS8 | CLOCAL | CREAD;

} // namespace

void MakeRawLine(termios& t, speed_t speed) {
    t.c_iflag &= ~kInputOff;
    t.c_oflag &= ~OPOST;       // send bytes as they are (no LF -> CR LF)
    t.c_lflag &= ~kLocalOff;   // no echo back to the device, no line editing, no signals from bytes
    t.c_cflag &= ~kControlOff; // 8 data bits, no parity, 1 stop bit, no RTS/CTS flow control
    t.c_cflag |= kControlOn;   // ignore modem status lines, enable the receiver
    t.c_cc[VMIN] = 1;          // with O_NONBLOCK: a read returns what is there, 0 only on hang-up
    t.c_cc[VTIME] = 0;
    ::cfsetispeed(&t, speed);
    ::cfsetospeed(&t, speed);
}

std::string RefusedLineSetting(const termios& t, speed_t speed) {
    const char* field = nullptr;
    if (cfgetispeed(&t) != speed || cfgetospeed(&t) != speed)
        field = "its own speed";
    else if ((t.c_cflag & CSIZE) != CS8)
        field = "a character size other than 8 bits";
    else if (t.c_cflag & (PARENB | PARODD))
        field = "parity on";
    else if (t.c_cflag & CSTOPB)
        field = "2 stop bits";
    else if (t.c_cflag & CRTSCTS)
        field = "RTS/CTS flow control on";
    else if ((t.c_cflag & (CLOCAL | CREAD)) != (CLOCAL | CREAD))
        field = "its receiver off or modem status lines watched";
    else if (t.c_iflag & kInputOff)
        field = "input translation or XON/XOFF on";
    else if (t.c_oflag & OPOST)
        field = "output translation on";
    else if (t.c_lflag & kLocalOff)
        field = "echo or line editing on";
    else if (t.c_cc[VMIN] != 1 || t.c_cc[VTIME] != 0)
        field = "its own read minimum and time-out";
    return field ? std::string("The device refused a line setting: it kept ") + field + "." : std::string();
}

} // namespace tamsel
