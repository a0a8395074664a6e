// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>

namespace tamsel::bench {

struct SendStallResult {
    double seconds = 0;          // how long the send ran before Cancel
    double maxStallMs = 0;       // the largest gap between ticks of a 5 ms timer meanwhile
    std::size_t linesSent = 0;   // lines the device sent meanwhile
    std::size_t linesShown = 0;  // of them, lines that reached the pane before Cancel
    bool cancelReported = false; // the cancel came back as its report
};

// The real window sends `bytes` bytes to a device that reads nothing, while the device sends
// a short line every 10 ms; after `seconds` the send is cancelled from its progress window.
SendStallResult SendToADeviceThatReadsNothing(std::size_t bytes, double seconds);

} // namespace tamsel::bench
