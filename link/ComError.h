// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <stdexcept>
#include <string>

namespace tamsel {

// The serial operations whose failures the user can see, each with its fixed text.
enum class ComOperation {
    Open,        // "Unable to open com port"
    SetupQueues, // "SetupComm function failed"
    SetState,    // "SetCommState function failed"
    Write,       // "WriteFile function failed"
    Read,        // "ReadFile function failed"
    ListPorts,   // "Registry error"
};

const char* ComOperationText(ComOperation op);

// A failure of the serial layer. The errno is captured where the call failed and travels
// inside the error; 0 means the system gave no number, and then the message has no suffix.
// The detail, when there is one, says more than the fixed text can (which setting, what to do).
class EComPort : public std::runtime_error {
public:
    EComPort(ComOperation op, int errorCode, std::string detail = {});

    ComOperation Operation() const { return m_op; }
    int ErrorCode() const { return m_errorCode; }
    const std::string& Detail() const { return m_detail; }

private:
    ComOperation m_op;
    int m_errorCode;
    std::string m_detail;
};

// A plain hint for an open failure whose cause on Linux is well known; empty when there is none.
std::string OpenFailureHint(int errorCode);

} // namespace tamsel
