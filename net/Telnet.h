// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

namespace tamsel {

namespace telnet {
inline constexpr std::uint8_t kIac = 255, kDont = 254, kDo = 253, kWont = 252, kWill = 251, kSb = 250,
                              kSe = 240;
inline constexpr std::uint8_t kBinary = 0, kSuppressGoAhead = 3, kComPortOption = 44;
} // namespace telnet

// Appends `data` as telnet data: every byte 255 doubled, so every byte value passes unchanged.
void AppendEscaped(std::string& out, std::string_view data);

// The receiving half of a telnet connection as a pure state machine: bytes in, data bytes and
// sub-negotiations out, option requests answered. Options are agreed per side (ours: we WILL,
// theirs: they WILL and we DO) as RFC 1143 does, so agreeing never loops; an option outside the
// accepted sets is refused once (DONT/WONT) and later requests for it are ignored, so a server
// repeating them gets no stream of answers. A sub-negotiation longer than kMaxSubnegotiation
// does not grow: the codec fails there (Failure()), keeping the data before it, and reads no further.
class TelnetCodec {
public:
    static constexpr std::size_t kMaxSubnegotiation = 256;
    enum class Side { Ours, Theirs };
    using Options = std::array<bool, 256>;
    using SubHandler = std::function<void(std::uint8_t option, std::string_view body)>;

    TelnetCodec(Options ours, Options theirs, SubHandler onSubnegotiation);

    // Turns received bytes into data, in place; returns how many data bytes now lead `bytes`.
    std::size_t Decode(std::span<char> bytes);
    // Why the codec stopped reading (the server broke the protocol); empty while it reads.
    const std::string& Failure() const { return m_failure; }
    // Asks for an option (WILL for ours, DO for theirs), unless it is agreed or asked for already.
    void Request(Side side, std::uint8_t option);
    bool Enabled(Side side, std::uint8_t option) const { return StateOf(side, option) == State::Yes; }
    // The server refused the option we asked for.
    bool Refused(Side side, std::uint8_t option) const { return RefusedOf(side, option); }

    // What must go back to the server, oldest first; taken and cleared.
    std::string TakeReplies() { return std::exchange(m_replies, {}); }

private:
    enum class State : std::uint8_t { No, Yes, WantYes };
    enum class Parse : std::uint8_t { Data, Iac, Option, SubOption, SubData, SubIac, Failed };

    void Step(std::uint8_t byte, std::span<char> bytes, std::size_t& out);
    void AddToSub(std::uint8_t byte);
    void Negotiate(std::uint8_t command, std::uint8_t option);
    void Agree(Side side, std::uint8_t option, bool enable);
    void Send(std::uint8_t command, std::uint8_t option);
    State& StateOf(Side side, std::uint8_t option) {
        return side == Side::Ours ? m_ours[option] : m_theirs[option];
    }
    State StateOf(Side side, std::uint8_t option) const {
        return side == Side::Ours ? m_ours[option] : m_theirs[option];
    }
    bool& RefusedOf(Side side, std::uint8_t option) {
        return side == Side::Ours ? m_refusedOurs[option] : m_refusedTheirs[option];
    }
    bool RefusedOf(Side side, std::uint8_t option) const {
        return side == Side::Ours ? m_refusedOurs[option] : m_refusedTheirs[option];
    }

    Options m_acceptOurs, m_acceptTheirs;
    SubHandler m_onSub;
    std::array<State, 256> m_ours{}, m_theirs{};
    // Refused by us (answered once) or by the server (to what we asked).
    std::array<bool, 256> m_answeredOurs{}, m_answeredTheirs{}, m_refusedOurs{}, m_refusedTheirs{};
    Parse m_parse = Parse::Data;
    std::uint8_t m_command = 0, m_subOption = 0;
    std::string m_sub, m_replies, m_failure;
};

} // namespace tamsel
