// SPDX-License-Identifier: GPL-3.0-or-later
// TComPort on another machine: connecting without freezing the window, the rate over RFC 2217,
// and what the status says about a network port.
#include "link/ComPort.h"

#include "link/NetLink.h"
#include "link/RxHandoff.h"
#include "net/ComPortOption.h"
#include "net/Connect.h"

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <thread>
#include <unistd.h>
#include <utility>

namespace tamsel {

namespace {

// Clears the opening flags on every way out of a wait.
class OpeningGuard {
public:
    OpeningGuard(bool& opening, bool& cancel) : m_opening(opening) {
        m_opening = true;
        cancel = false;
    }
    ~OpeningGuard() { m_opening = false; }
    OpeningGuard(const OpeningGuard&) = delete;
    OpeningGuard& operator=(const OpeningGuard&) = delete;

private:
    bool& m_opening;
};

std::string Bps(int bitsPerSecond) {
    return std::to_string(bitsPerSecond) + " bits/s";
}

} // namespace

ModemLines& TComPort::Lines() const {
    return m_netLines ? *m_netLines : *m_lines;
}

bool TComPort::WaitForServer(std::chrono::milliseconds slice) const {
    if (m_cancelOpen) return false;
    if (OnConnectWait) return OnConnectWait(slice) && !m_cancelOpen;
    std::this_thread::sleep_for(slice);
    return true;
}

// The socket side of a connected port. The server's reports reach the window as a local port's
// line changes do, one task at a time: a server may send them far faster than the window takes
// them, so a task still queued takes the latest state along instead of another being queued.
void TComPort::AttachNetLink(int fd, const NetAddress& address) {
    m_linesAlive = std::make_shared<bool>(true);
    struct Pending {
        std::atomic<bool> queued{false};
        std::atomic<int> bits{-1}; // none newer than the last one shown
    };
    auto report = [this, alive = m_linesAlive,
                   pending = std::make_shared<Pending>()](std::optional<int> bits) {
        if (bits) pending->bits = *bits;
        if (pending->queued.exchange(true)) return;
        m_toGui([this, alive, pending] {
            pending->queued = false; // from here a new report queues a task of its own
            if (!*alive) return;     // closed meanwhile: the port may be gone
            if (const int latest = pending->bits.exchange(-1); latest >= 0) m_lineBits = latest;
            if (OnModemLines) OnModemLines(m_lineBits);
        });
    };
    NetLink::Events events{[report](int bits) { report(bits); }, [report] { report(std::nullopt); }};
    m_net = std::make_shared<NetLink>(fd, address, std::move(events));
    m_netLines = std::make_unique<NetModemLines>(*m_net);
}

void TComPort::OpenNetwork() {
    const std::optional<NetAddress> address = ParseNetAddress(m_port);
    if (!address) throw EComPort(ComOperation::Open, EINVAL, kNetAddressForm);
    OpeningGuard opening(m_opening, m_cancelOpen);
    ConnectWait wait;
    if (OnConnectWait) wait = [this](std::chrono::milliseconds slice) { return WaitForServer(slice); };
    const ConnectResult connected = Connect(*address, kConnectLimit, wait);
    if (connected.fd < 0 || m_cancelOpen) {
        if (connected.fd >= 0) ::close(connected.fd);
        const int error = m_cancelOpen ? ECANCELED : connected.error;
        throw EComPort(ComOperation::Open, error,
                       error == ECANCELED ? "Connecting was cancelled." : connected.detail);
    }
    AttachNetLink(connected.fd, *address);
    try {
        StartReading(connected.fd, m_net);
        m_net->SetOnUnsent([rx = std::weak_ptr<RxHandoff>(m_rx)] {
            if (const auto reader = rx.lock()) reader->Wake();
        });
    } catch (...) {
        ::close(connected.fd);
        m_net.reset();
        m_netLines.reset();
        *std::exchange(m_linesAlive, nullptr) = false;
        throw;
    }
    try {
        if (m_net->Rfc2217()) {
            // Settings sent before the server agreed to the option could be dropped.
            m_net->StartComPortControl();
            WaitForAnswer([](const NetLink::Answers& answers) { return answers.comPortAgreed; },
                          "agree to COM port control (RFC 2217)");
            m_net->RequestControl(static_cast<std::uint8_t>(rfc2217::Control::NoFlowControl));
            SetUpModemLines(connected.fd);
            ApplyLineSettings(connected.fd, m_bitsPerSecond);
        }
    } catch (...) {
        Close();
        if (const std::exception_ptr lost = std::exchange(m_lostWhileOpening, nullptr)) {
            try {
                std::rethrow_exception(lost);
            } catch (const EComPort& e) {
                throw EComPort(ComOperation::Open, e.ErrorCode(), e.Detail());
            }
        }
        throw;
    }
    WatchModemLines(connected.fd);
}

// Waits, within kAnswerLimit, until `answered` holds for what the server said; raises
// "SetCommState function failed" when it refused COM port control, with ETIMEDOUT and "The server
// did not <what> within 2 s." when the time ran out, with ECANCELED when the port was closed.
void TComPort::WaitForAnswer(const std::function<bool(const NetLink::Answers&)>& answered,
                             const std::string& what) const {
    const std::shared_ptr<NetLink> net = m_net;
    const std::shared_ptr<RxHandoff> rx = m_rx;
    const auto deadline = std::chrono::steady_clock::now() + kAnswerLimit;
    const EComPort closed(ComOperation::SetState, ECANCELED,
                          "The port was closed while the server was asked.");
    for (;;) {
        const NetLink::Answers answers = net->Snapshot();
        if (answers.comPortRefused)
            throw EComPort(ComOperation::SetState, EPROTONOSUPPORT,
                           "The server does not offer COM port control (RFC 2217): name it tcp://" +
                               net->Address().host + ":" + net->Address().service + " for raw bytes.");
        if (answered(answers)) return;
        if (rx->Stopped() || m_cancelOpen) throw closed;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            throw EComPort(ComOperation::SetState, ETIMEDOUT,
                           "The server did not " + what + " within " + std::to_string(kAnswerLimit.count()) +
                               " s.");
        if (!WaitForServer(std::min(left, std::chrono::milliseconds(10)))) throw closed;
    }
}

// 8N1 and the rate; waits, bounded, for the server to confirm the rate, as a local driver's
// refusal or rounding is checked. Raw TCP has no rate to set.
void TComPort::ApplyNetRate(int bitsPerSecond) const {
    if (!m_net->Rfc2217()) return;
    using rfc2217::Command;
    m_net->SendSequence(rfc2217::SetByte(Command::SetDataSize, 8), ComOperation::SetState);
    m_net->SendSequence(rfc2217::SetByte(Command::SetParity, rfc2217::kParityNone), ComOperation::SetState);
    m_net->SendSequence(rfc2217::SetByte(Command::SetStopSize, rfc2217::kOneStopBit), ComOperation::SetState);
    const std::uint64_t asked = m_net->RequestRate(static_cast<std::uint32_t>(bitsPerSecond));
    std::uint32_t taken = 0;
    WaitForAnswer(
        [asked, &taken](const NetLink::Answers& answers) {
            taken = answers.rate;
            return answers.rateAnswers >= asked;
        },
        "confirm the rate " + Bps(bitsPerSecond));
    const long long off = std::llabs(static_cast<long long>(taken) - bitsPerSecond);
    if (off * 50 > bitsPerSecond)
        throw EComPort(ComOperation::SetState, 0,
                       "The server refused the rate " + Bps(bitsPerSecond) + ": it set " +
                           Bps(static_cast<int>(taken)) + ", more than 2 % off.");
}

bool TComPort::RateApplies() const {
    return !m_net || m_net->Rfc2217();
}

std::string TComPort::StatusNote() const {
    if (!m_net) return {};
    if (!m_net->Rfc2217()) return "raw TCP, the rate list does not apply";
    const NetLink::Answers answers = m_net->Snapshot();
    std::string note;
    if (answers.controlAnswers < answers.controlRequests)
        note = "line state unknown (the server did not confirm DTR/RTS)";
    if (!answers.lineErrors.empty())
        note += (note.empty() ? "" : ", ") + std::string("the server reports ") + answers.lineErrors;
    return note;
}

} // namespace tamsel
