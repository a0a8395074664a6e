// SPDX-License-Identifier: GPL-3.0-or-later
#include "link/RxHandoff.h"

#include "link/ComError.h"
#include "link/ComPort.h"

#include <algorithm>
#include <cerrno>
#include <pthread.h>
#include <span>
#include <sys/epoll.h>
#include <unistd.h>
#include <utility>

namespace tamsel {

namespace {

// Whole milliseconds for epoll_wait, rounded up so a nap never ends early.
int CeilMs(std::chrono::steady_clock::duration d) {
    return static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(d).count());
}

void WakeUp(int wakeFd) {
    const std::uint64_t one = 1;
    [[maybe_unused]] ssize_t ignored = ::write(wakeFd, &one, sizeof one);
}

} // namespace

LightStreamRule::Clock::time_point LightStreamRule::AfterRead(std::size_t bytes, Clock::time_point now) {
    m_windowBytes += bytes;
    const bool windowOver = now - m_windowStart >= kNap;
    if (m_windowBytes >= kLightBytes)
        m_light = false; // fast, even before the window is over
    else if (windowOver)
        m_light = true;
    if (windowOver) {
        m_windowStart = now;
        m_windowBytes = 0;
    }
    return m_light ? now + kNap : now;
}

RxHandoff::RxHandoff(Descriptors fds, std::size_t queueLimit, Gui gui, std::shared_ptr<RxFilter> filter)
    : m_fds(fds), m_gui(std::move(gui)), m_filter(std::move(filter)), m_queue(queueLimit),
      m_watched(EPOLLIN) {}

void RxHandoff::Stop() {
    m_stopping = true;
    WakeUp(m_fds.wake);
}

void RxHandoff::Wake() {
    if (!m_stopping) WakeUp(m_fds.wake);
}

std::size_t RxHandoff::Count() const {
    std::lock_guard lock(m_mutex);
    return m_queue.Size();
}

std::string RxHandoff::Take(std::size_t count, Time& arrival) {
    InputQueue::Front front;
    {
        std::lock_guard lock(m_mutex);
        front = m_queue.Peek(count);
    }
    std::string bytes;
    front.AppendTo(bytes); // the event thread only writes free space: no lock needed
    if (bytes.empty()) return bytes;
    arrival = front.arrival;
    bool wake = false;
    {
        std::lock_guard lock(m_mutex);
        m_queue.Drop(bytes.size());
        wake = std::exchange(m_readerPaused, false);
    }
    if (wake) WakeUp(m_fds.wake);
    m_bytesTaken += bytes.size();
    return bytes;
}

// ---- The event thread

void RxHandoff::Run() {
    ::pthread_setname_np(::pthread_self(), TComPort::kEventThreadName);
    while (!m_stopping) {
        std::span<char> room;
        bool stalled = false;
        {
            std::lock_guard lock(m_mutex);
            if (m_failure) return;
            room = m_queue.FreeSpan();
            m_readerPaused = room.empty();
            stalled = room.empty() && !m_notifying; // delivery ended: no room will come
        }
        if (m_hungUp && stalled) return Fail(EIO);
        if (room.empty() || (!m_streaming && !m_hungUp)) {
            const Next next = WaitForDevice(!room.empty());
            if (next == Next::Failed) return;
            if (next == Next::LookAgain) continue;
        }
        const ssize_t n = ::read(m_fds.device, room.data(), room.size()); // free space: no lock needed
        if (n == 0) // a tty read gives 0 bytes only after a hang-up; a socket's when the far end closed
            return m_filter ? Fail(std::make_exception_ptr(m_filter->Closed())) : Fail(EIO);
        if (n < 0) {
            m_streaming = false;
            if (errno == EINTR || (errno == EAGAIN && !m_hungUp)) continue;
            return Fail(errno == EAGAIN ? EIO : errno); // after a hang-up, nothing left is the end
        }
        if (!Received(room.first(static_cast<std::size_t>(n)))) return;
        const auto now = LightStreamRule::Clock::now();
        m_napEnd = m_rule.AfterRead(static_cast<std::size_t>(n), now);
        m_streaming = static_cast<std::size_t>(n) >= kStreamingCount && m_napEnd <= now;
    }
}

// Waits for bytes (when there is room and no nap), for the nap's end, for wakeFd or a hang-up.
RxHandoff::Next RxHandoff::WaitForDevice(bool haveRoom) {
    auto failed = [this] {
        Fail(errno);
        return Next::Failed;
    };
    const auto nap = m_napEnd - LightStreamRule::Clock::now();
    const bool napping = nap.count() > 0 && !m_hungUp;
    // Watched for no events, the device still reports a hang-up, without waking for data.
    std::uint32_t wanted = haveRoom && !napping ? std::uint32_t{EPOLLIN} : 0;
    if (m_filter && m_filter->HasUnsent()) wanted |= EPOLLOUT;
    if (!m_hungUp && wanted != m_watched) {
        epoll_event e{};
        e.events = wanted;
        e.data.fd = m_fds.device;
        if (::epoll_ctl(m_fds.poll, EPOLL_CTL_MOD, m_fds.device, &e) != 0) return failed();
        m_watched = wanted;
    }
    epoll_event ready[2];
    const int count = ::epoll_wait(m_fds.poll, ready, 2, napping ? CeilMs(nap) : -1);
    if (count < 0) return errno == EINTR ? Next::LookAgain : failed();
    std::uint32_t events = 0;
    for (int i = 0; i < count; ++i) {
        if (ready[i].data.fd == m_fds.device) {
            events = ready[i].events;
        } else {
            std::uint64_t ignored;
            [[maybe_unused]] ssize_t n = ::read(m_fds.wake, &ignored, sizeof ignored);
        }
    }
    if (events & (EPOLLHUP | EPOLLERR)) {
        // A hang-up stays reported: stop watching the device and read it as room appears.
        m_hungUp = true;
        if (::epoll_ctl(m_fds.poll, EPOLL_CTL_DEL, m_fds.device, nullptr) != 0) return failed();
        return Next::LookAgain;
    }
    if (events & EPOLLOUT) {
        std::exception_ptr failure;
        m_filter->SendUnsent(failure);
        if (failure) {
            Fail(failure);
            return Next::Failed;
        }
    }
    return events & EPOLLIN ? Next::Read : Next::LookAgain;
}

// Passes a read through the filter, if any, and queues the data; false once failed.
bool RxHandoff::Received(std::span<char> bytes) {
    std::exception_ptr failure;
    const std::size_t data = m_filter ? m_filter->Decode(bytes, failure) : bytes.size();
    if (data > 0 && !Commit(data)) return false;
    if (!failure) return true;
    Fail(failure);
    return false;
}

// Queues what a read brought and posts a task unless one is pending; false once failed.
bool RxHandoff::Commit(std::size_t count) {
    bool post = false;
    {
        std::lock_guard lock(m_mutex);
        if (m_failure) return false; // the handler raised meanwhile: its report is on its way
        m_queue.Commit(count, std::chrono::system_clock::now());
        post = !std::exchange(m_notifying, true);
    }
    if (post) PostNotify();
    return true;
}

// The event thread ends with a failure, reported now if no task is pending, else by the task.
void RxHandoff::Fail(int errorCode) {
    Fail(std::make_exception_ptr(EComPort(ComOperation::Read, errorCode)));
}

void RxHandoff::Fail(std::exception_ptr failure) {
    std::exception_ptr report;
    {
        std::lock_guard lock(m_mutex);
        if (m_failure) return; // a raising handler ended the connection first
        m_failure = std::move(failure);
        if (!m_notifying) report = m_failure;
    }
    if (report) PostReport(report);
}

// ---- The GUI thread

void RxHandoff::PostNotify() {
    m_gui.post([self = shared_from_this()] {
        if (!self->m_stopping) self->Notify();
    });
}

void RxHandoff::Notify() {
    const auto sliceEnd = std::chrono::steady_clock::now() + kStreamSlice;
    for (;;) {
        std::size_t count = 0;
        {
            std::unique_lock lock(m_mutex);
            count = m_queue.Size();
            if (count == 0) return EndDelivery(lock);
        }
        const std::uint64_t takenBefore = m_bytesTaken;
        bool delivered = false;
        try {
            delivered = m_gui.deliver(static_cast<int>(std::min(count, TComPort::kMaxRxCount)));
        } catch (...) {
            return HandlerFailed();
        }
        if (m_stopping) return; // closed by the handler; the port may be gone
        if (m_bytesTaken == takenBefore) {
            std::unique_lock lock(m_mutex);
            // Taking nothing leaves the queue as it was, unless bytes arrived meanwhile.
            if (!delivered || m_queue.Size() == count) return EndDelivery(lock); // the next arrival re-arms
            lock.unlock();
            return PostNotify();
        }
        if (std::chrono::steady_clock::now() >= sliceEnd) return PostNotify(); // let the window paint
    }
}

void RxHandoff::HandlerFailed() {
    if (m_stopping) return;
    std::unique_lock lock(m_mutex);
    if (!m_failure) m_failure = std::current_exception();
    WakeUp(m_fds.wake); // the event thread ends
    EndDelivery(lock);
}

// Ends the chain of tasks. A failure met meanwhile is reported now, after the last delivery. A
// reader held back by a full queue is woken: after a hang-up it waits for room that won't come.
void RxHandoff::EndDelivery(std::unique_lock<std::mutex>& lock) {
    m_notifying = false;
    const std::exception_ptr failure = m_failure;
    const bool wakeReader = m_readerPaused;
    lock.unlock();
    if (wakeReader) WakeUp(m_fds.wake);
    if (failure) PostReport(failure);
}

// A task of its own, so the report runs outside any OnRxChar call.
void RxHandoff::PostReport(std::exception_ptr failure) {
    m_gui.post([self = shared_from_this(), failure] {
        if (!self->m_stopping) self->m_gui.lost(failure); // unless the user closed first
    });
}

} // namespace tamsel
