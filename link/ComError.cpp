// SPDX-License-Identifier: GPL-3.0-or-later
#include "link/ComError.h"

#include <cerrno>
#include <utility>

namespace tamsel {

// Turns a failed serial operation and its errno into words for the user. The operation's fixed
// text and the number form the exception's what(), while the detail stays apart and must be read
// through Detail(). The hint is looked up separately from the same errno.
const char* ComOperationText(ComOperation op) {
    switch (op) {
    case ComOperation::Open:
        return "Unable to open com port";
    case ComOperation::SetupQueues:
        return "SetupComm function failed";
    case ComOperation::SetState:
        return "SetCommState function failed";
    case ComOperation::Write:
        return "WriteFile function failed";
    case ComOperation::Read:
        return "ReadFile function failed";
    case ComOperation::ListPorts:
        return "Registry error";
    }
    return "Serial port error";
}

static std::string MessageFor(ComOperation op, int errorCode) {
    std::string text = ComOperationText(op);
    // The number is an errno despite the wording: Open with EACCES (13 on Linux) ends in "(win
    // error code: 13)".
    if (errorCode != 0) text += " (win error code: " + std::to_string(errorCode) + ")";
    return text;
}

EComPort::EComPort(ComOperation op, int errorCode, std::string detail)
    : std::runtime_error(MessageFor(op, errorCode)), m_op(op), m_errorCode(errorCode),
      m_detail(std::move(detail)) {}

std::string OpenFailureHint(int errorCode) {
    switch (errorCode) {
    case EACCES:
        return "You may not have permission to use this port: add your user to the group that owns the "
               "device (dialout on Debian) and log in again.";
    // A lock held elsewhere makes the non-blocking flock() in Open() fail with EWOULDBLOCK, which
    // is EAGAIN on Linux; a line made exclusive by TIOCEXCL fails in open() with EBUSY.
    case EAGAIN:
    case EBUSY:
        return "Another program is using this port.";
    case ENOENT:
    case ENODEV:
        return "The device is not there (unplugged?).";
    case ECONNREFUSED:
        return "Nothing accepts connections at that address and port: is the server running, and is the "
               "port number right?";
    case EHOSTUNREACH:
    case ENETUNREACH:
        return "That host cannot be reached: check its address and the network.";
    case ETIMEDOUT:
        return "The server did not answer in time: check the address, the network and the server.";
    default:
        // ECANCELED, EALREADY and EINVAL from a malformed network address also end here; those
        // errors carry their own detail.
        return {};
    }
}

} // namespace tamsel
