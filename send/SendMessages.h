// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <string>

namespace tamsel {

// The report for a send whose write ran out of time: `sent` of the send's `total` bytes (text
// and terminator) went out.
std::string ShortWriteMessage(std::size_t sent, std::size_t total);

// The report for a send the user cancelled (or ended by closing the port): what went out.
std::string CancelledSendMessage(std::size_t sent, std::size_t total);

// The report for a send that ended because the port closed under it (the device went away).
std::string InterruptedSendMessage(std::size_t sent, std::size_t total);

} // namespace tamsel
