// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "link/ComError.h"
#include "link/ModemLines.h"
#include "link/RxHandoff.h"
#include "net/NetAddress.h"
#include "net/Telnet.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <sys/types.h>

namespace tamsel {

// The network side of an open port on a connected socket. Sends from either thread go through one
// lock and one queue of unsent bytes, so the event thread's telnet answers and the GUI thread's
// data never interleave inside a sequence. For rfc2217:// it also holds the telnet codec (run by
// the event thread as the hand-off's filter) and what the server answered.
class NetLink : public RxFilter {
public:
    // Bytes the server has not taken may wait here up to this much; past it the server is taken
    // for one that reads nothing, and the send fails.
    static constexpr std::size_t kUnsentLimit = 64 * 1024;

    // Run on the event thread: the modem lines changed (TIOCM_* bits), or an answer came that
    // changes what the status says.
    struct Events {
        std::function<void(int bits)> modemLines;
        std::function<void()> answered;
    };
    // What the server said so far, for the GUI thread.
    struct Answers {
        std::uint64_t rateRequests = 0, rateAnswers = 0;
        std::uint32_t rate = 0; // the last rate the server reported
        std::uint64_t controlRequests = 0, controlAnswers = 0;
        bool comPortAgreed = false, comPortRefused = false;
        int modemBits = 0;
        std::string lineErrors;
    };

    NetLink(int fd, NetAddress address, Events events);

    bool Rfc2217() const { return m_address.kind == NetAddress::Kind::Rfc2217; }
    const NetAddress& Address() const { return m_address; }
    Answers Snapshot() const;

    // The event thread's.
    std::size_t Decode(std::span<char> bytes, std::exception_ptr& failure) override;
    EComPort Closed() const override;
    bool HasUnsent() const override;
    void SendUnsent(std::exception_ptr& failure) override;
    // Called, from either thread, when bytes are left waiting: the event thread then sends them
    // as the socket takes them, so they go out without another send after them.
    void SetOnUnsent(std::function<void()> wake);

    // Sends a whole sequence (already on the wire's terms) or queues what the socket does not take
    // now; raises `op` with the errno when the socket failed or the queue would pass kUnsentLimit.
    void SendSequence(std::string_view wire, ComOperation op);
    // Data bytes taken (escaped for telnet), or -1 with errno (EAGAIN: nothing taken now).
    ssize_t SendData(std::string_view data);

    // rfc2217://: offers binary transfer both ways and COM port control.
    void StartComPortControl();
    // Asks for a rate; the server's answer raises Snapshot().rateAnswers to the count returned.
    std::uint64_t RequestRate(std::uint32_t bitsPerSecond);
    void RequestControl(std::uint8_t control);

private:
    int FlushUnsent();
    void ServerMessage(std::string_view body);
    // Raises `op`: a read's when the event thread answers, the settings' when Open() offers.
    void SendReplies(ComOperation op);

    const int m_fd;
    const NetAddress m_address;
    const Events m_events;

    std::mutex m_codecMutex; // Decode on the event thread, Request on the GUI thread
    TelnetCodec m_codec;

    mutable std::mutex m_sendMutex; // taken after m_codecMutex, never before it
    std::string m_unsent;
    std::function<void()> m_onUnsent;

    mutable std::mutex m_answersMutex;
    Answers m_answers;
};

// DTR, RTS and break of a network port: COM port control requests for rfc2217://, none for tcp://.
// No call waits for the server's answer: a server may never give one (ser2net over a pty).
class NetModemLines : public ModemLines {
public:
    explicit NetModemLines(NetLink& link) : m_link(link) {}

    int SetDtr(int fd, bool on) override;
    int SetRts(int fd, bool on) override;
    int EnableRs485RtsOnSend(int fd) override;
    int RestoreRs485(int fd) override;
    int Drain(int fd) override;
    int GetLines(int fd, int& bits) override;
    int WaitForChange(int fd, const std::atomic<bool>& stop) override;
    int SendBreak(int fd) override;

private:
    int Request(std::uint8_t control);
    NetLink& m_link;
};

} // namespace tamsel
