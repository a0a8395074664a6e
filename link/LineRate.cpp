// SPDX-License-Identifier: GPL-3.0-or-later
// The one file that speaks termios2: glibc's <termios.h> must stay out of it.
#include "link/LineRate.h"

#include <asm/ioctls.h>
#include <asm/termbits.h>
#include <cerrno>
#include <sys/ioctl.h>

namespace tamsel {

namespace {
int Call(int fd, unsigned long request, termios2& t) {
    int rc;
    do
        rc = ::ioctl(fd, request, &t);
    while (rc != 0 && errno == EINTR);
    return rc == 0 ? 0 : errno;
}
} // namespace

int SystemLineRate::SetOther(int fd, int bitsPerSecond) {
    termios2 t{};
    if (int rc = Call(fd, TCGETS2, t); rc != 0) return rc;
    // CIBAUD 0 makes the input rate follow the output rate.
    t.c_cflag &= ~static_cast<tcflag_t>(CBAUD | (CBAUD << IBSHIFT));
    t.c_cflag |= BOTHER;
    t.c_ispeed = t.c_ospeed = static_cast<speed_t>(bitsPerSecond);
    return Call(fd, TCSETS2, t);
}

int SystemLineRate::Taken(int fd, int& bitsPerSecond) {
    termios2 t{};
    if (int rc = Call(fd, TCGETS2, t); rc != 0) return rc;
    bitsPerSecond = static_cast<int>(t.c_ospeed);
    return 0;
}

} // namespace tamsel
