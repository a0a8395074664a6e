// SPDX-License-Identifier: GPL-3.0-or-later
#include "link/NetLink.h"

#include "net/ComPortOption.h"

#include <cerrno>
#include <sys/socket.h>
#include <utility>

namespace tamsel {

namespace {

// Carries a serial port over a socket, either as plain bytes or, with Rfc2217(), inside a telnet
// stream that also carries port control. Received bytes go through Decode(), whose codec strips
// the telnet parts and passes COM port messages to ServerMessage(), which records them for
// Snapshot() and raises events. Everything sent shares one queue, m_unsent, which must empty
// before newer bytes go out, so that sequences stay whole and in order. m_codecMutex is taken
// before m_answersMutex or m_sendMutex, and that order must be kept. NetModemLines maps the
// modem-line calls onto these requests.
TelnetCodec::Options Accepted(std::initializer_list<std::uint8_t> options) {
    TelnetCodec::Options accepted{};
    for (const std::uint8_t option : options)
        accepted[option] = true;
    return accepted;
}

// Other SetControl values are left out of controlAnswers, so that count covers just the flow
// control, DTR, RTS and break values listed here.
bool IsControlAnswer(std::uint32_t value) {
    using rfc2217::Control;
    for (const Control c : {Control::NoFlowControl, Control::DtrOn, Control::DtrOff, Control::RtsOn,
                            Control::RtsOff, Control::BreakOn, Control::BreakOff})
        if (value == static_cast<std::uint8_t>(c)) return true;
    return false;
}

// The socket's own send; no SIGPIPE when the server went away.
ssize_t SendSome(int fd, std::string_view bytes) {
    ssize_t n;
    // MSG_DONTWAIT makes a full socket buffer return EAGAIN instead of blocking, whatever mode the
    // socket is in.
    do
        n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    while (n < 0 && errno == EINTR);
    return n;
}

} // namespace

NetLink::NetLink(int fd, NetAddress address, Events events)
    : m_fd(fd), m_address(std::move(address)), m_events(std::move(events)),
      m_codec(Accepted({telnet::kBinary, telnet::kSuppressGoAhead, telnet::kComPortOption}),
              Accepted({telnet::kBinary, telnet::kSuppressGoAhead}),
              [this](std::uint8_t option, std::string_view body) {
                  if (option == telnet::kComPortOption) ServerMessage(body);
              }) {}

NetLink::Answers NetLink::Snapshot() const {
    std::lock_guard lock(m_answersMutex);
    return m_answers;
}

// Returns how many data bytes `bytes` holds afterwards; without Rfc2217() that is all of them. An
// error goes into `failure` rather than being thrown, so the caller still gets the data count, and
// `failure` is left alone when nothing went wrong.
std::size_t NetLink::Decode(std::span<char> bytes, std::exception_ptr& failure) {
    if (!Rfc2217()) return bytes.size();
    std::lock_guard lock(m_codecMutex);
    const std::size_t data = m_codec.Decode(bytes);
    if (!m_codec.Failure().empty())
        failure = std::make_exception_ptr(EComPort(ComOperation::Read, EPROTO, m_codec.Failure()));
    const bool refused = m_codec.Refused(TelnetCodec::Side::Ours, telnet::kComPortOption);
    const bool agreed = m_codec.Enabled(TelnetCodec::Side::Ours, telnet::kComPortOption);
    {
        // Copied here so that Snapshot() needs only m_answersMutex and does not wait for a decode
        // in progress.
        std::lock_guard answers(m_answersMutex);
        m_answers.comPortRefused = refused;
        m_answers.comPortAgreed = agreed;
    }
    try {
        SendReplies(ComOperation::Read);
    } catch (const EComPort&) {
        // A decoding failure takes precedence over a failure to send the replies.
        if (!failure) failure = std::current_exception();
    }
    return data;
}

EComPort NetLink::Closed() const {
    return EComPort(ComOperation::Read, ECONNRESET, "The server closed the connection.");
}

// The caller holds m_codecMutex, which also keeps replies taken by two threads from going out in
// the wrong order.
void NetLink::SendReplies(ComOperation op) {
    if (std::string replies = m_codec.TakeReplies(); !replies.empty()) SendSequence(replies, op);
}

void NetLink::ServerMessage(std::string_view body) {
    const std::optional<rfc2217::ServerMessage> message = rfc2217::ReadServerMessage(body);
    if (!message) return;
    using rfc2217::Command;
    bool answered = false, lines = false;
    int bits = 0;
    {
        std::lock_guard lock(m_answersMutex);
        switch (message->command) {
        case Command::SetBaudRate:
            // A rate answer raises no event; it shows in Snapshot() as a higher count and the
            // server's rate.
            ++m_answers.rateAnswers;
            m_answers.rate = message->value;
            break;
        case Command::SetControl:
            answered = IsControlAnswer(message->value);
            if (answered) ++m_answers.controlAnswers;
            break;
        case Command::NotifyLineState:
            m_answers.lineErrors = rfc2217::LineStateErrors(static_cast<std::uint8_t>(message->value));
            answered = true;
            break;
        case Command::NotifyModemState:
            bits = m_answers.modemBits = rfc2217::ModemStateBits(static_cast<std::uint8_t>(message->value));
            lines = true;
            break;
        default:
            break;
        }
    }
    // Called after m_answersMutex is released, so a handler can call Snapshot().
    if (lines && m_events.modemLines) m_events.modemLines(bits);
    if (answered && m_events.answered) m_events.answered();
}

bool NetLink::HasUnsent() const {
    std::lock_guard lock(m_sendMutex);
    return !m_unsent.empty();
}

void NetLink::SendUnsent(std::exception_ptr& failure) {
    std::lock_guard lock(m_sendMutex);
    if (int error = FlushUnsent(); error != 0)
        failure = std::make_exception_ptr(EComPort(ComOperation::Write, error));
}

void NetLink::SetOnUnsent(std::function<void()> wake) {
    std::lock_guard lock(m_sendMutex);
    m_onUnsent = std::move(wake);
}

// The caller holds m_sendMutex. A result of 0 means no error, not an empty queue: a full socket
// also gives 0, so callers look at m_unsent afterwards.
int NetLink::FlushUnsent() {
    while (!m_unsent.empty()) {
        const ssize_t n = SendSome(m_fd, m_unsent);
        if (n < 0) return errno == EAGAIN ? 0 : errno;
        // A partial send keeps the rest: with 10 bytes queued and 4 taken, 6 stay for the next
        // try.
        m_unsent.erase(0, static_cast<std::size_t>(n));
    }
    return 0;
}

void NetLink::SendSequence(std::string_view wire, ComOperation op) {
    std::lock_guard lock(m_sendMutex);
    if (int error = FlushUnsent(); error != 0) throw EComPort(op, error);
    // With older bytes still queued, the new sequence must line up behind them rather than go
    // straight to the socket.
    if (m_unsent.empty()) {
        const ssize_t n = SendSome(m_fd, wire);
        if (n < 0 && errno != EAGAIN) throw EComPort(op, errno);
        if (n > 0) wire.remove_prefix(static_cast<std::size_t>(n));
    }
    // Bounds the memory used when the server stops reading.
    if (m_unsent.size() + wire.size() > kUnsentLimit)
        throw EComPort(op, ENOBUFS, "The server does not take what is sent to it.");
    m_unsent += wire;
    // Runs with m_sendMutex held, and only when part of this sequence had to be queued.
    if (!wire.empty() && m_onUnsent) m_onUnsent();
}

// Reports like write(): the number of data bytes taken, or -1 with errno set. The count can be
// less than data.size(), and the caller then sends the rest.
ssize_t NetLink::SendData(std::string_view data) {
    std::lock_guard lock(m_sendMutex);
    if (int error = FlushUnsent(); error != 0) {
        errno = error;
        return -1;
    }
    // Data must not overtake queued bytes, which may be the rest of a half-sent sequence.
    if (!m_unsent.empty()) {
        errno = EAGAIN;
        return -1;
    }
    if (!Rfc2217()) return SendSome(m_fd, data);
    // Limits the escaping work per call; even if every byte is 255, the wire form is 8192 bytes.
    const std::string_view chunk = data.substr(0, 4096);
    std::string wire;
    AppendEscaped(wire, chunk);
    const ssize_t n = SendSome(m_fd, wire);
    if (n <= 0) return n;
    // A data byte counts as sent once its first wire byte went; a doubled 255 cut in two has its
    // second half sent before anything else.
    std::size_t onWire = 0, taken = 0;
    // For the data 65, 255, 66 the wire is 65, 255, 255, 66. If n is 2, the loop ends with onWire
    // 3 and taken 2, so one 255 is queued and 2 is returned.
    while (onWire < static_cast<std::size_t>(n))
        onWire += static_cast<std::uint8_t>(chunk[taken++]) == telnet::kIac ? 2 : 1;
    if (onWire > static_cast<std::size_t>(n)) {
        m_unsent += static_cast<char>(telnet::kIac);
        if (m_onUnsent) m_onUnsent();
    }
    return static_cast<ssize_t>(taken);
}

void NetLink::StartComPortControl() {
    // Held from the first request to the send, so a Decode() on another thread cannot take these
    // requests halfway.
    std::lock_guard lock(m_codecMutex);
    m_codec.Request(TelnetCodec::Side::Ours, telnet::kBinary);
    m_codec.Request(TelnetCodec::Side::Theirs, telnet::kBinary);
    m_codec.Request(TelnetCodec::Side::Ours, telnet::kComPortOption);
    SendReplies(ComOperation::SetState);
}

std::uint64_t NetLink::RequestRate(std::uint32_t bitsPerSecond) {
    std::uint64_t asked = 0;
    {
        std::lock_guard lock(m_answersMutex);
        // Counted before sending, so an answer cannot be recorded ahead of its request. The third
        // request returns 3, which can be compared with rateAnswers.
        asked = ++m_answers.rateRequests;
    }
    SendSequence(rfc2217::SetBaudRate(bitsPerSecond), ComOperation::SetState);
    return asked;
}

void NetLink::RequestControl(std::uint8_t control) {
    {
        std::lock_guard lock(m_answersMutex);
        ++m_answers.controlRequests;
    }
    SendSequence(rfc2217::SetControl(static_cast<rfc2217::Control>(control)), ComOperation::SetState);
}

// ---- NetModemLines

int NetModemLines::Request(std::uint8_t control) {
    // A result of 0 means the request was sent or queued, not that the server has carried it out.
    if (!m_link.Rfc2217()) return ENOTTY;
    try {
        m_link.RequestControl(control);
    } catch (const EComPort& e) {
        return e.ErrorCode();
    }
    return 0;
}

int NetModemLines::SetDtr(int, bool on) {
    using rfc2217::Control;
    return Request(static_cast<std::uint8_t>(on ? Control::DtrOn : Control::DtrOff));
}

int NetModemLines::SetRts(int, bool on) {
    using rfc2217::Control;
    return Request(static_cast<std::uint8_t>(on ? Control::RtsOn : Control::RtsOff));
}

int NetModemLines::EnableRs485RtsOnSend(int) {
    return ENOTTY; // no such mode over the network: RTS is raised around each send instead
}

int NetModemLines::RestoreRs485(int) {
    return ENOTTY;
}

int NetModemLines::Drain(int) {
    return 0; // the server sends in order; there is no queue here to wait on
}

int NetModemLines::GetLines(int, int& bits) {
    if (!m_link.Rfc2217()) return ENOTTY;
    // The state the server last reported; nothing is asked of it here.
    bits = m_link.Snapshot().modemBits;
    return 0;
}

int NetModemLines::WaitForChange(int, const std::atomic<bool>&) {
    return ENOTTY; // the server's notifications come through the event thread instead
}

int NetModemLines::SendBreak(int) {
    using rfc2217::Control;
    // If the break cannot be started, no BreakOff follows. A complete break adds two to
    // controlRequests.
    if (int rc = Request(static_cast<std::uint8_t>(Control::BreakOn)); rc != 0) return rc;
    Hold(std::chrono::milliseconds(250));
    return Request(static_cast<std::uint8_t>(Control::BreakOff));
}

} // namespace tamsel
