// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// The Telnet COM Port Control Option (RFC 2217): the client's requests as bytes for the wire, and
// the server's answers and notifications read from a sub-negotiation body.
namespace tamsel::rfc2217 {

enum class Command : std::uint8_t {
    SetBaudRate = 1,
    SetDataSize = 2,
    SetParity = 3,
    SetStopSize = 4,
    SetControl = 5,
    NotifyLineState = 6,
    NotifyModemState = 7,
    SetLineStateMask = 10,
    SetModemStateMask = 11,
};
// A server's message carries the client's command number plus this.
inline constexpr std::uint8_t kServerOffset = 100;

inline constexpr std::uint8_t kParityNone = 1, kOneStopBit = 1;
enum class Control : std::uint8_t {
    NoFlowControl = 1,
    BreakOn = 5,
    BreakOff = 6,
    DtrOn = 8,
    DtrOff = 9,
    RtsOn = 11,
    RtsOff = 12,
};

// IAC SB COM-PORT-OPTION command value IAC SE, the value escaped.
std::string SetBaudRate(std::uint32_t bitsPerSecond);
std::string SetByte(Command command, std::uint8_t value);
inline std::string SetControl(Control control) {
    return SetByte(Command::SetControl, static_cast<std::uint8_t>(control));
}

// A message of the server, from the body of a COM-PORT-OPTION sub-negotiation.
struct ServerMessage {
    Command command;
    std::uint32_t value; // the rate for SetBaudRate, else the one byte
};
std::optional<ServerMessage> ReadServerMessage(std::string_view body);

// NOTIFY-MODEMSTATE's state bits as the TIOCM_* bits of a local port.
int ModemStateBits(std::uint8_t state);
// NOTIFY-LINESTATE's error bits (break, framing, parity, overrun) in words; empty for none.
std::string LineStateErrors(std::uint8_t state);

} // namespace tamsel::rfc2217
