// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>
#include <termios.h>

namespace tamsel {

// The fixed line settings: raw 8N1, no flow control, no translation, reads that return what
// is there. `speed` is a termios B* constant.
void MakeRawLine(termios& t, speed_t speed);

// What the driver did not take of MakeRawLine's settings, as a plain sentence naming the
// field ("The device refused a line setting: it kept its own speed."); empty when it took everything.
std::string RefusedLineSetting(const termios& taken, speed_t speed);

} // namespace tamsel
