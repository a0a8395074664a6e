// SPDX-License-Identifier: GPL-3.0-or-later
#include "net/ComPortOption.h"

#include "net/Telnet.h"

#include <sys/ioctl.h>
#include <utility>

namespace tamsel::rfc2217 {

namespace {

// Builds and reads RFC 2217 messages. Requests pass through this function, which frames the
// command and escapes the value alone, since the framing IAC bytes must stay single. Replies
// arrive as a body already taken out of its frame, and the two state decoders turn a
// notification's byte into port bits or words.
std::string Message(Command command, std::string_view value) {
    std::string out{static_cast<char>(telnet::kIac), static_cast<char>(telnet::kSb),
                    static_cast<char>(telnet::kComPortOption), static_cast<char>(command)};
    AppendEscaped(out, value);
    out += static_cast<char>(telnet::kIac);
    out += static_cast<char>(telnet::kSe);
    return out;
}

} // namespace

std::string SetBaudRate(std::uint32_t bitsPerSecond) {
    // Most significant byte first: 9600 is 0x2580 and goes out as 00 00 25 80.
    const char value[4] = {static_cast<char>(bitsPerSecond >> 24), static_cast<char>(bitsPerSecond >> 16),
                           static_cast<char>(bitsPerSecond >> 8), static_cast<char>(bitsPerSecond)};
    return Message(Command::SetBaudRate, std::string_view(value, sizeof value));
}

std::string SetByte(Command command, std::uint8_t value) {
    const char byte = static_cast<char>(value);
    return Message(command, std::string_view(&byte, 1));
}

std::optional<ServerMessage> ReadServerMessage(std::string_view body) {
    if (body.size() < 2 || static_cast<std::uint8_t>(body[0]) <= kServerOffset) return std::nullopt;
    // 101 becomes 1, SetBaudRate. A number that has no enumerator is passed on unchanged.
    const auto command = static_cast<Command>(static_cast<std::uint8_t>(body[0]) - kServerOffset);
    const std::string_view value = body.substr(1);
    if (command == Command::SetBaudRate) {
        if (value.size() != 4) return std::nullopt;
        std::uint32_t rate = 0;
        // The cast to unsigned keeps a byte such as 0x80 from being sign-extended over the bits
        // already gathered.
        for (const char c : value)
            rate = rate << 8 | static_cast<std::uint8_t>(c);
        return ServerMessage{command, rate};
    }
    if (value.size() != 1) return std::nullopt;
    return ServerMessage{command, static_cast<std::uint8_t>(value[0])};
}

// The low four bits select nothing: 0xB1 gives carrier, DSR and CTS.
int ModemStateBits(std::uint8_t state) {
    const std::pair<std::uint8_t, int> bits[] = {
        {0x80, TIOCM_CD}, {0x40, TIOCM_RNG}, {0x20, TIOCM_DSR}, {0x10, TIOCM_CTS}};
    int out = 0;
    for (auto [from, to] : bits)
        if (state & from) out |= to;
    return out;
}

// Names follow the table's order: 0x0A gives "framing error, overrun".
std::string LineStateErrors(std::uint8_t state) {
    const std::pair<std::uint8_t, const char*> errors[] = {
        {0x10, "break"}, {0x08, "framing error"}, {0x04, "parity error"}, {0x02, "overrun"}};
    std::string out;
    for (auto [bit, name] : errors)
        if (state & bit) out += (out.empty() ? "" : ", ") + std::string(name);
    return out;
}

} // namespace tamsel::rfc2217
