// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "link/InputQueue.h"

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <string>

namespace tamsel {

class EComPort;

// What the event thread does with each read before the bytes count as received, for a link that
// is more than a byte stream (telnet). Runs on the event thread.
class RxFilter {
public:
    virtual ~RxFilter() = default;
    // Turns what a read brought into data, in place; returns how many data bytes now lead `bytes`.
    // Sets `failure` when the link cannot go on: the connection then ends with it, after the data.
    virtual std::size_t Decode(std::span<char> bytes, std::exception_ptr& failure) = 0;
    // The failure for a read that brought nothing (the far end closed).
    virtual EComPort Closed() const = 0;
    // Bytes the device did not take when they were sent wait in the link: while they do, the
    // event thread also waits for the device to take more, and then calls SendUnsent.
    virtual bool HasUnsent() const = 0;
    // Sends what waits, as far as the device takes it; sets `failure` when the send failed.
    virtual void SendUnsent(std::exception_ptr& failure) = 0;
};

// Decides after each read from the device whether the event thread naps before it reads again.
// Reads are counted in windows of at least kNap: a window that brought fewer than kLightBytes
// makes the stream light, one that reaches kLightBytes makes it fast at once. A light stream is
// read and handed on at most once per kNap; a fast one never waits, so its full rate is kept.
class LightStreamRule {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr std::chrono::milliseconds kNap{20};
    static constexpr std::size_t kLightBytes = 1024;

    // When the next read may happen; `now` or earlier means at once.
    Clock::time_point AfterRead(std::size_t bytes, Clock::time_point now);

private:
    Clock::time_point m_windowStart{};
    std::size_t m_windowBytes = 0;
    bool m_light = true;
};

// How received bytes pass from the serial event thread to the GUI thread, for one open
// connection. The event thread reads the device into the input queue at once and never waits
// for the GUI thread. On the GUI thread one notification task at a time calls the handler with
// the bytes queued (at most TComPort::kMaxRxCount a call) until the queue is empty or the handler
// takes nothing; after a time slice (kStreamSlice) it posts itself again, so the window paints.
// Nobody waits for the GUI thread, so closing never deadlocks, from a handler or mid-stream.
//
//   flag          set by                               cleared by                      guard
//   stopping      Stop(), on the GUI thread            never                           atomic
//   notifying     event thread, as it posts a task     the task, when delivery ends    mutex
//   readerPaused  event thread, on a full queue        Take(), which then wakes it     mutex
//   failure       event thread (read failed, hang-up)  never                           mutex
//                 or the task (handler raised)
//
// - stopping: the event thread wakes (wakeFd) and ends; a task that sees it does nothing, since
//   the port may be gone.
// - A task is posted when bytes arrive and none is pending, so a handler that took nothing hears
//   again only when more bytes arrive, with a count that includes the older ones. No call has
//   count 0. A task never waits for bytes: waiting within its slice for the next read saved
//   thread switches but not time, and held key presses back by up to 20 ms.
// - While a stream runs (a read brought kStreamingCount or more) the event thread reads again
//   before it waits: the next bytes are usually there, and a wait costs more than an empty read.
// - A light stream (LightStreamRule) is read at most once per kNap: the thread then waits, woken
//   only by wakeFd or a hang-up, and takes what came meanwhile in one read. The window shows at
//   most ~30 frames/s, so handing on more often buys nothing. The tty holds the bytes meanwhile:
//   a light stream brings under kLightBytes a nap. Arrival stamps are up to one nap late.
// - Failure: after a hang-up the event thread reads on as room appears until the line has
//   nothing left (with the queue full and delivery ended no room will come: it stops there). The
//   failure is reported once, when delivery has ended, as if the device had gone quiet: by the
//   event thread when no task is pending, otherwise by the task as it ends.
class RxHandoff : public std::enable_shared_from_this<RxHandoff> {
public:
    using Time = std::chrono::system_clock::time_point;
    // What the hand-off asks of the GUI thread. `post` queues a task there, from either thread;
    // the others run there, and only while the connection is open.
    struct Gui {
        std::function<void(std::function<void()>)> post;
        std::function<bool(int count)> deliver;       // OnRxChar; false when none is set
        std::function<void(std::exception_ptr)> lost; // closes the port, then OnLinkLost
    };
    struct Descriptors {
        int device;
        int wake; // eventfd: close(device) never wakes a wait in another thread
        int poll; // epoll over both: they stay registered, so a wait sets nothing up
    };

    // `filter` (may be null: a tty) sees every read first.
    RxHandoff(Descriptors fds, std::size_t queueLimit, Gui gui, std::shared_ptr<RxFilter> filter = nullptr);

    // The event thread's body: reads the device until Stop() or a failure.
    void Run();

    // The rest on the GUI thread. After Stop() no task touches the port; join the thread next.
    void Stop();
    bool Stopped() const { return m_stopping; }
    // The event thread looks again at what it waits for (the filter queued bytes to send). Does
    // nothing after Stop(): the descriptors may be closed.
    void Wake();
    std::size_t Count() const;
    // At most `count` queued bytes; `arrival` gets when the first came in (unchanged if none).
    std::string Take(std::size_t count, Time& arrival);

private:
    enum class Next { Read, LookAgain, Failed };
    static constexpr std::chrono::milliseconds kStreamSlice{5};
    static constexpr std::size_t kStreamingCount = 1024;

    Next WaitForDevice(bool haveRoom);
    bool Commit(std::size_t count);
    void Fail(int errorCode);
    void Fail(std::exception_ptr failure);
    bool Received(std::span<char> bytes);
    void PostNotify();
    void Notify();
    void HandlerFailed();
    void EndDelivery(std::unique_lock<std::mutex>& lock);
    void PostReport(std::exception_ptr failure);

    const Descriptors m_fds;
    const Gui m_gui;
    const std::shared_ptr<RxFilter> m_filter;
    std::atomic<bool> m_stopping{false};
    std::uint64_t m_bytesTaken = 0; // GUI thread only

    mutable std::mutex m_mutex; // guards what follows; the queue's bytes are copied outside it
    InputQueue m_queue;
    bool m_notifying = false;
    bool m_readerPaused = false;
    std::exception_ptr m_failure;

    // The event thread's own.
    LightStreamRule m_rule;
    LightStreamRule::Clock::time_point m_napEnd{};
    std::uint32_t m_watched = 0; // what the device is watched for; set by the constructor
    bool m_streaming = false;
    bool m_hungUp = false; // the line hung up: read what it still holds, then end
};

} // namespace tamsel
