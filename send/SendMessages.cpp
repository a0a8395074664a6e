// SPDX-License-Identifier: GPL-3.0-or-later
#include "send/SendMessages.h"

namespace tamsel {

// Words the reports for a send that stopped early, one function for each cause; both counts are
// printed as given, in bytes, and nothing checks that `sent` is below `total`, so the caller must
// pick the right report.
std::string ShortWriteMessage(std::size_t sent, std::size_t total) {
    return "The write time limit ran out: only " + std::to_string(sent) + " of " + std::to_string(total) +
           " bytes were sent.";
}

std::string CancelledSendMessage(std::size_t sent, std::size_t total) {
    return "The send was cancelled: only " + std::to_string(sent) + " of " + std::to_string(total) +
           " bytes were sent.";
}

std::string InterruptedSendMessage(std::size_t sent, std::size_t total) {
    return "The port closed during the send: only " + std::to_string(sent) + " of " + std::to_string(total) +
           " bytes were sent.";
}

} // namespace tamsel
