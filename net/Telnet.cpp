// SPDX-License-Identifier: GPL-3.0-or-later
#include "net/Telnet.h"

#include <utility>

namespace tamsel {

using namespace telnet;

void AppendEscaped(std::string& out, std::string_view data) {
    for (const char c : data) {
        out += c;
        // char may be signed, where byte 255 reads as -1 and would never equal kIac without the
        // cast.
        if (static_cast<std::uint8_t>(c) == kIac) out += c;
    }
}

TelnetCodec::TelnetCodec(Options ours, Options theirs, SubHandler onSubnegotiation)
    : m_acceptOurs(ours), m_acceptTheirs(theirs), m_onSub(std::move(onSubnegotiation)) {}

std::size_t TelnetCodec::Decode(std::span<char> bytes) {
    std::size_t out = 0; // never passes the byte being read: data shrinks in place
    // The parse state lives in members, so a sequence cut between two reads resumes: 255 ending
    // one call and 255 starting the next give one data byte 255. Within one call, 65 255 255 66
    // becomes 65 255 66 and returns 3.
    for (std::size_t i = 0; i < bytes.size() && m_parse != Parse::Failed; ++i)
        Step(static_cast<std::uint8_t>(bytes[i]), bytes, out);
    return out;
}

void TelnetCodec::Step(std::uint8_t byte, std::span<char> bytes, std::size_t& out) {
    switch (m_parse) {
    case Parse::Data:
        if (byte == kIac)
            m_parse = Parse::Iac;
        else
            bytes[out++] = static_cast<char>(byte);
        return;
    case Parse::Iac:
        m_parse = Parse::Data;
        // The doubled 255 is tested before the range below, since 255 is also >= kWill; that
        // leaves 251 to 254, the commands followed by an option byte.
        if (byte == kIac) {
            bytes[out++] = static_cast<char>(byte);
        } else if (byte >= kWill) {
            m_command = byte;
            m_parse = Parse::Option;
        } else if (byte == kSb) {
            m_parse = Parse::SubOption;
        } // other commands (NOP, GA, DM, ...) carry nothing for a serial line
        return;
    case Parse::Option:
        m_parse = Parse::Data;
        Negotiate(m_command, byte);
        return;
    case Parse::SubOption:
        m_subOption = byte;
        m_sub.clear();
        m_parse = Parse::SubData;
        return;
    case Parse::SubData:
        if (byte == kIac) {
            m_parse = Parse::SubIac;
            return;
        }
        return AddToSub(byte);
    case Parse::SubIac:
        if (byte == kIac) { // a doubled 255 in the body
            m_parse = Parse::SubData;
            return AddToSub(byte);
        }
        if (byte == kSe) {
            m_parse = Parse::Data;
            // Runs inside Decode, before the bytes after it are read. The body is a view of m_sub,
            // which the next sub-negotiation clears, so a handler that needs it later must copy
            // it.
            if (m_onSub) m_onSub(m_subOption, m_sub);
            return;
        }
        // A command inside a sub-negotiation ends it unfinished; the command is read as such.
        m_parse = Parse::Iac;
        // m_parse is Iac now, so this goes one level deep and cannot return here. For 255 250 44 1
        // 255 251 3 the body is dropped without calling the handler, and WILL 3 is then
        // negotiated.
        Step(byte, bytes, out);
        return;
    case Parse::Failed:
        return;
    }
}

void TelnetCodec::AddToSub(std::uint8_t byte) {
    // A body of exactly 256 bytes passes and the next byte fails; a doubled 255 counts once. No
    // state leads out of Failed, so later Decode calls return 0.
    if (m_sub.size() >= kMaxSubnegotiation) {
        m_failure = "The server sent a telnet sub-negotiation longer than " +
                    std::to_string(kMaxSubnegotiation) + " bytes.";
        m_parse = Parse::Failed;
        return;
    }
    m_sub += static_cast<char>(byte);
}

void TelnetCodec::Negotiate(std::uint8_t command, std::uint8_t option) {
    // DO and DONT speak about our options, WILL and WONT about the server's own.
    const Side side = command == kDo || command == kDont ? Side::Ours : Side::Theirs;
    Agree(side, option, command == kDo || command == kWill);
}

// One request of the server for `side`: enable (WILL/DO) or disable (WONT/DONT).
void TelnetCodec::Agree(Side side, std::uint8_t option, bool enable) {
    State& state = StateOf(side, option);
    const bool ours = side == Side::Ours;
    const std::uint8_t yes = ours ? kWill : kDo, no = ours ? kWont : kDont;
    if (!enable) {
        // Both tests need the old state, so it is overwritten last. A refusal while the state is
        // already No gets no reply, which keeps the two ends from answering each other forever.
        if (state == State::WantYes) RefusedOf(side, option) = true; // the answer to our request
        if (state == State::Yes) Send(no, option);                   // acknowledged as RFC 854 asks
        state = State::No;
        return;
    }
    if (state == State::Yes) return;
    const bool accepted = ours ? m_acceptOurs[option] : m_acceptTheirs[option];
    if (accepted) {
        if (state == State::No) Send(yes, option); // WantYes: this is the answer, nothing to send
        state = State::Yes;
        return;
    }
    bool& answered = ours ? m_answeredOurs[option] : m_answeredTheirs[option];
    // exchange yields the old flag, so only the first refusal per side and option is sent. The
    // state is left as it was.
    if (!std::exchange(answered, true)) Send(no, option);
}

// Ask only for options in the accepted set of that side: Agree checks the set even for an answer
// to our own request, and would refuse it.
void TelnetCodec::Request(Side side, std::uint8_t option) {
    State& state = StateOf(side, option);
    // After a refusal the state is No again, so a further call asks again.
    if (state != State::No) return;
    // WantYes makes Agree take the server's yes as the answer instead of replying to it.
    state = State::WantYes;
    Send(side == Side::Ours ? kWill : kDo, option);
}

// Only queues the three bytes; the owner must collect them with TakeReplies and write them out.
void TelnetCodec::Send(std::uint8_t command, std::uint8_t option) {
    m_replies += static_cast<char>(kIac);
    m_replies += static_cast<char>(command);
    m_replies += static_cast<char>(option);
}

} // namespace tamsel
