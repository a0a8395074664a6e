// SPDX-License-Identifier: GPL-3.0-or-later
#include "net/NetAddress.h"

#include <algorithm>

namespace tamsel {

namespace {

constexpr std::string_view kRfc2217 = "rfc2217://";
constexpr std::string_view kTcp = "tcp://";

bool IsPortNumber(std::string_view digits) {
    // The front test refuses "0" as well as "080", so each accepted port has one spelling.
    if (digits.empty() || digits.size() > 5 || digits.front() == '0') return false;
    // This must come before std::stoi, which would throw on letters and accept a sign or leading
    // space. With at most five digits left it cannot overflow; "99999" gets through and fails the
    // range test.
    if (!std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) return false;
    return std::stoi(std::string(digits)) <= 65535;
}

// Letters, digits, '-', '.', '_' for a name or IPv4 address; hex digits, ':' and '.' inside brackets.
bool IsHost(std::string_view host, bool bracketed) {
    if (host.empty() || host.size() > 253) return false;
    return std::all_of(host.begin(), host.end(), [bracketed](char c) {
        const bool alnum = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        // '%' lets a scoped address such as fe80::1%eth0 through, and its zone name is why all
        // letters pass. Only characters are checked here, not whether they form an address.
        return bracketed ? alnum || c == ':' || c == '.' || c == '%'
                         : alnum || c == '-' || c == '.' || c == '_';
    });
}

} // namespace

bool IsNetworkPort(std::string_view name) {
    return name.starts_with(kRfc2217) || name.starts_with(kTcp);
}

std::optional<NetAddress> ParseNetAddress(std::string_view name) {
    NetAddress address;
    if (name.starts_with(kRfc2217)) {
        address.kind = NetAddress::Kind::Rfc2217;
        name.remove_prefix(kRfc2217.size());
    } else if (name.starts_with(kTcp)) {
        name.remove_prefix(kTcp.size());
    } else {
        return std::nullopt;
    }
    // The last colon splits, so "[::1]:23" keeps its inner colons in the host. Without brackets
    // "::1:23" gives the host "::1", which IsHost refuses for its colons.
    const std::size_t colon = name.rfind(':');
    if (colon == std::string_view::npos) return std::nullopt;
    std::string_view host = name.substr(0, colon);
    const std::string_view service = name.substr(colon + 1);
    // The size test comes first because front() and back() need a non-empty view. "[]" becomes an
    // empty host, which IsHost refuses.
    const bool bracketed = host.size() >= 2 && host.front() == '[' && host.back() == ']';
    if (bracketed) host = host.substr(1, host.size() - 2);
    if (!IsHost(host, bracketed) || !IsPortNumber(service)) return std::nullopt;
    address.host = std::string(host);
    address.service = std::string(service);
    return address;
}

} // namespace tamsel
