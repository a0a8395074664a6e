// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tamsel {

// A port on another machine: "rfc2217://HOST:PORT" (telnet with COM port control, RFC 2217) or
// "tcp://HOST:PORT" (raw bytes). HOST is a name, an IPv4 address or an IPv6 address in brackets.
struct NetAddress {
    enum class Kind { Rfc2217, RawTcp };
    Kind kind = Kind::RawTcp;
    std::string host;
    std::string service; // the port number, as digits
};

// True for a name that starts like a network port, even if the rest is wrong.
bool IsNetworkPort(std::string_view name);
// The address, or nothing when the name is not a well-formed network port.
std::optional<NetAddress> ParseNetAddress(std::string_view name);
// What a well-formed name looks like, for error messages.
inline constexpr const char* kNetAddressForm =
    "A network port is named rfc2217://HOST:PORT or tcp://HOST:PORT, with PORT from 1 to 65535 (an "
    "IPv6 HOST in brackets).";

} // namespace tamsel
