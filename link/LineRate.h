// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// No <termios.h> here: the kernel's termios2 calls behind this seam need <asm/termbits.h>,
// which cannot share a file with glibc's termios.

namespace tamsel {

// The two rate calls that glibc's termios cannot make: setting a rate that has no B*
// constant (BOTHER), and reading back the rate the driver really set. Behind a seam so tests
// can fake a driver that refuses or rounds. Each returns 0 or the errno of the failed call.
class LineRate {
public:
    virtual ~LineRate() = default;

    // Sets both directions to `bitsPerSecond`, leaving the other settings as they are.
    virtual int SetOther(int fd, int bitsPerSecond) = 0;
    // The output rate the driver keeps now.
    virtual int Taken(int fd, int& bitsPerSecond) = 0;
};

// The real calls (TCGETS2, TCSETS2).
class SystemLineRate : public LineRate {
public:
    int SetOther(int fd, int bitsPerSecond) override;
    int Taken(int fd, int& bitsPerSecond) override;
};

} // namespace tamsel
