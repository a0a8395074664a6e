// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "net/NetAddress.h"

#include <chrono>
#include <functional>
#include <string>

namespace tamsel {

// Called while a connect waits: returns after at most `slice`, false to give up. The window runs
// its event loop here; without it the wait sleeps.
using ConnectWait = std::function<bool(std::chrono::milliseconds slice)>;

struct ConnectResult {
    int fd = -1;        // a connected, non-blocking TCP socket, or -1
    int error = 0;      // errno when fd is -1: ECONNREFUSED, EHOSTUNREACH, ETIMEDOUT, ECANCELED, ...
    std::string detail; // what failed, in words, when the errno alone does not say it
};

inline constexpr std::chrono::seconds kConnectLimit{5};

// Resolves the host (a name on a thread of its own, so the caller never blocks in the resolver) and
// connects to its addresses in turn, all within `limit`. The socket has TCP_NODELAY (a typed line goes
// out at once) and keep-alive probes, so a server that vanished without a word is noticed.
ConnectResult Connect(const NetAddress& address, std::chrono::milliseconds limit, const ConnectWait& wait);

} // namespace tamsel
