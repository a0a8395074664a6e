#include "link/ComPort.h"

#include "link/InputQueue.h"
#include "link/LineSettings.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <fcntl.h>
#include <mutex>
#include <poll.h>
#include <pthread.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>
#include <utility>

namespace tamsel {

// What the GUI thread and the event thread share for one open connection. It outlives the
// connection while a queued task still refers to it. How the two threads hand bytes over is
// told at EventLoop().
struct TComPort::Session {
    explicit Session(std::size_t limit) : queue(limit), wakeCount(std::min(kMaxRxCount, queue.Capacity())) {}

    int fd = -1;
    int wakeFd = -1; // eventfd: close(fd) never wakes a poll() in another thread
    int pollFd = -1; // epoll over fd and wakeFd: they stay registered, so a wait sets nothing up
    std::atomic<bool> stopping{false}; // set by Close() on the GUI thread
    std::uint64_t bytesTaken = 0;      // by Read(); GUI thread only

    mutable std::mutex mutex; // guards the rest; the queue's bytes are copied outside it
    InputQueue queue;
    bool notifying = false;
    bool readerPaused = false;
    bool guiWaiting = false;     // the notification task waits for the next bytes of a stream
    const std::size_t wakeCount; // queued bytes that wake it: one call's worth, or a full queue
    std::condition_variable arrived;
    std::exception_ptr failure; // set once, by the event thread or a raising handler
};

namespace {

// Whole milliseconds for epoll_wait, rounded up so a nap never ends early.
int CeilMs(std::chrono::steady_clock::duration d) {
    return static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(d).count());
}

int WatchForInput(int pollFd, int fd, std::uint32_t events, int op) {
    epoll_event e{};
    e.events = events;
    e.data.fd = fd;
    return ::epoll_ctl(pollFd, op, fd, &e);
}

void WakeUp(int wakeFd) {
    const std::uint64_t one = 1;
    [[maybe_unused]] ssize_t ignored = ::write(wakeFd, &one, sizeof one);
}

// Closes a descriptor on every early exit of Open().
class FdGuard {
public:
    explicit FdGuard(int fd) : m_fd(fd) {}
    ~FdGuard() {
        if (m_fd < 0) return;
        // Only our own flag: another program may have made the line exclusive before us.
        if (m_exclusive) ::ioctl(m_fd, TIOCNXCL); // the flag would outlive this close
        ::close(m_fd);
    }
    FdGuard(const FdGuard&) = delete;
    FdGuard& operator=(const FdGuard&) = delete;
    void MadeExclusive() { m_exclusive = true; }
    int release() { return std::exchange(m_fd, -1); }

private:
    int m_fd;
    bool m_exclusive = false;
};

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

TComPort::TComPort(GuiDispatcher toGuiThread, std::unique_ptr<ModemLines> modemLines)
    : m_toGui(std::move(toGuiThread)), m_lines(std::move(modemLines)) {}

TComPort::~TComPort() {
    Close();
}

void TComPort::ApplyLineSettings(int fd, TBaudRate rate) const {
    termios t{};
    if (::tcgetattr(fd, &t) != 0) throw EComPort(ComOperation::SetState, errno);
    const speed_t speed = TermiosSpeed(rate);
    MakeRawLine(t, speed);
    if (::tcsetattr(fd, TCSANOW, &t) != 0) throw EComPort(ComOperation::SetState, errno);

    // tcsetattr succeeds if any one change was taken: what the driver holds now is the truth.
    termios taken{};
    if (::tcgetattr(fd, &taken) != 0) throw EComPort(ComOperation::SetState, errno);
    if (std::string refused = RefusedLineSetting(taken, speed); !refused.empty())
        throw EComPort(ComOperation::SetState, 0, std::move(refused));
}

void TComPort::SetUpModemLines(int fd) {
    auto check = [](int rc) {
        if (rc != 0 && !IsNoModemLines(rc)) throw EComPort(ComOperation::SetState, rc);
    };
    check(m_lines->SetDtr(fd, false));
    const int rs485 = m_lines->EnableRs485RtsOnSend(fd);
    m_rtsByDriver = rs485 == 0;
    check(rs485);
    if (!m_rtsByDriver) check(m_lines->SetRts(fd, false));
}

void TComPort::SetBaudRate(TBaudRate rate) {
    if (m_session) ApplyLineSettings(m_session->fd, rate);
    m_rate = rate;
}

void TComPort::Open() {
    if (m_session) return;
    const int fd = ::open(m_port.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) throw EComPort(ComOperation::Open, errno);
    FdGuard fdGuard(fd);
    // flock stops a second monitor even for root, who is not held back by TIOCEXCL.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0 || ::ioctl(fd, TIOCEXCL) != 0)
        throw EComPort(ComOperation::Open, errno);
    fdGuard.MadeExclusive();
    ApplyLineSettings(fd, m_rate);
    if (::tcflush(fd, TCIOFLUSH) != 0) // drop what arrived before we owned the line
        throw EComPort(ComOperation::SetupQueues, errno);
    const int wakeFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wakeFd < 0) throw EComPort(ComOperation::Open, errno);
    FdGuard wakeGuard(wakeFd);
    const int pollFd = ::epoll_create1(EPOLL_CLOEXEC);
    if (pollFd < 0) throw EComPort(ComOperation::Open, errno);
    FdGuard pollGuard(pollFd);
    if (WatchForInput(pollFd, fd, EPOLLIN, EPOLL_CTL_ADD) != 0 ||
        WatchForInput(pollFd, wakeFd, EPOLLIN, EPOLL_CTL_ADD) != 0)
        throw EComPort(ComOperation::Open, errno);
    try {
        SetUpModemLines(fd);
        auto session = std::make_shared<Session>(InputQueueLimit);
        session->fd = fd;
        session->wakeFd = wakeFd;
        session->pollFd = pollFd;
        m_thread = std::thread(&TComPort::EventLoop, this, session);
        m_session = std::move(session);
    } catch (...) {
        m_lines->RestoreRs485(fd);
        throw;
    }
    fdGuard.release();
    wakeGuard.release();
    pollGuard.release();
}

void TComPort::Close() {
    if (!m_session) return;
    std::shared_ptr<Session> session = std::move(m_session);
    session->stopping = true;
    WakeUp(session->wakeFd);
    m_thread.join();

    m_lines->RestoreRs485(session->fd);
    ::ioctl(session->fd, TIOCNXCL); // on a pty the flag would outlive this close
    ::close(session->fd);           // also releases the flock
    ::close(session->wakeFd);
    ::close(session->pollFd);
}

std::size_t TComPort::InputCount() const {
    if (!m_session) return 0;
    std::lock_guard lock(m_session->mutex);
    return m_session->queue.Size();
}

std::string TComPort::Read(std::size_t count) {
    if (!m_session) throw EComPort(ComOperation::Read, EBADF);
    Session& s = *m_session;
    InputQueue::Front front;
    {
        std::lock_guard lock(s.mutex);
        front = s.queue.Peek(count);
    }
    std::string bytes;
    front.AppendTo(bytes); // the event thread only writes free space: no lock needed
    if (bytes.empty()) return bytes;
    m_readArrival = front.arrival;
    bool wake = false;
    {
        std::lock_guard lock(s.mutex);
        s.queue.Drop(bytes.size());
        wake = std::exchange(s.readerPaused, false);
    }
    if (wake) WakeUp(s.wakeFd);
    s.bytesTaken += bytes.size();
    return bytes;
}

bool TComPort::WaitForDevice(const Session& session, std::size_t sent, std::chrono::milliseconds slice) {
    if (OnWriteWait) return OnWriteWait(sent, slice) && !session.stopping;
    pollfd p{session.fd, POLLOUT, 0};
    ::poll(&p, 1, static_cast<int>(slice.count()));
    return true;
}

std::size_t TComPort::Write(std::string_view bytes) {
    if (!m_session)
        throw EComPort(ComOperation::Write, EBADF,
                       "The port is not open: choose a port and press \"Open COM\".");
    if (m_writing) throw EComPort(ComOperation::Write, EBUSY);
    if (bytes.empty()) return 0;
    using Clock = std::chrono::steady_clock;
    using std::chrono::milliseconds;
    const auto deadline = Clock::now() + milliseconds(static_cast<long long>(WriteTotalMultiplier) *
                                                          static_cast<long long>(bytes.size()) +
                                                      WriteTotalConstant);
    // Close() may run inside OnWriteWait: the session, not the fd number, says whether it did.
    const std::shared_ptr<Session> session = m_session;
    const int fd = session->fd;
    if (!m_rtsByDriver)
        if (int rc = m_lines->SetRts(fd, true); rc != 0 && !IsNoModemLines(rc))
            throw EComPort(ComOperation::Write, rc);

    m_writing = true;
    std::size_t sent = 0;
    int failure = 0;
    bool goOn = true;
    auto breath = Clock::now() + milliseconds(10); // a device that takes all still lets the window run
    while (goOn && sent < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + sent, bytes.size() - sent);
        if (n > 0) {
            sent += static_cast<std::size_t>(n);
            if (Clock::now() >= breath) {
                goOn = WaitForDevice(*session, sent, milliseconds(0));
                breath = Clock::now() + milliseconds(10);
            }
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno != EAGAIN) {
            failure = errno;
            break;
        }
        const auto left = std::chrono::duration_cast<milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) break;
        // A single long wait for POLLOUT is not reliably woken on a pty: wait in slices, retry.
        goOn = WaitForDevice(*session, sent, std::min(left, milliseconds(10)));
    }
    m_writing = false;
    if (session->stopping) return sent; // closed meanwhile: the descriptor is gone
    sent = FinishWrite(*session, sent, deadline, goOn && failure == 0);
    if (failure != 0) throw EComPort(ComOperation::Write, failure);
    return sent;
}

// With RTS raised by us: waits, within the same time limit, until the driver's output queue
// is empty, and drops what it still holds when the time ran out or the write was cancelled
// (those bytes did not go out). Then lowers RTS.
std::size_t TComPort::FinishWrite(const Session& session, std::size_t sent,
                                  std::chrono::steady_clock::time_point deadline, bool drain) {
    if (m_rtsByDriver) return sent;
    using std::chrono::milliseconds;
    const int fd = session.fd;
    int pending = 0;
    m_writing = true;
    while (drain && ::ioctl(fd, TIOCOUTQ, &pending) == 0 && pending > 0) {
        const auto left =
            std::chrono::duration_cast<milliseconds>(deadline - std::chrono::steady_clock::now());
        drain = left.count() > 0 && WaitForDevice(session, sent, std::min(left, milliseconds(10)));
    }
    m_writing = false;
    if (session.stopping) return sent;
    int rc = 0;
    if (drain) {
        rc = m_lines->Drain(fd); // the last bytes out of the UART
    } else if (::ioctl(fd, TIOCOUTQ, &pending) == 0 && pending > 0) {
        ::tcflush(fd, TCOFLUSH);
        sent -= std::min(sent, static_cast<std::size_t>(pending));
    }
    const int lowered = m_lines->SetRts(fd, false);
    if (rc == 0 && !IsNoModemLines(lowered)) rc = lowered;
    if (rc != 0) throw EComPort(ComOperation::Write, rc);
    return sent;
}

// The hand-off between the event thread and the GUI thread, all of it:
// - The event thread reads whatever the device has into the input queue, at once, and never
//   waits for the GUI thread. With the queue full it stops asking for data (readerPaused) until
//   Read() makes room and wakes it through wakeFd. While a stream runs (a read brought
//   kStreamingCount or more) it reads again before waiting: the next bytes are usually there
//   already, and a wait costs more than a read that finds none.
// - At most one notification task exists (notifying). The event thread posts one when bytes
//   arrive and none is pending; the task then delivers OnRxChar(bytes queued, capped) until the
//   queue is empty, the handler takes nothing, or a time slice ends (then it re-posts itself).
//   While a stream runs (a call took kStreamingCount or more), a queue that ran dry is waited
//   for within the slice instead of ending the task (guiWaiting), and the event thread wakes it
//   only once a whole call's worth is queued (wakeCount): what came short of that is delivered
//   when the slice ends. One task per slice and one wake-up per call, not one per read.
// - A light stream (LightStreamRule) is read at most once per kNap: after such a read the event
//   thread waits kNap, woken only by wakeFd or a hang-up, then takes everything that came
//   meanwhile in one read and one notification. The window shows at most ~30 frames/s, so
//   handing on more often buys nothing and costs two thread switches per line. Nothing is lost
//   meanwhile: the tty holds the bytes, and a light stream brings under kLightBytes per nap
//   (even at 1 Mbaud a 20 ms nap is 2 KB, well within the 4 KB line buffer plus the driver's
//   flip buffers). A fast stream never naps, so its rate is kept. The arrival stamp is taken
//   when the bytes are read, so bytes of a light stream are stamped up to one nap late.
// - A handler that took nothing re-arms delivery only through news: the next arrival posts a
//   notification whose count includes the older bytes. No notification ever has count 0.
// - Close() sets stopping and signals wakeFd: the event thread wakes from its wait, or sees
//   stopping before its next read, and ends; tasks still queued see stopping and do nothing, so
//   they never touch a port that is gone. Nobody ever waits for the GUI thread, so closing
//   cannot deadlock, from inside a handler or mid-stream.
// - A hang-up, a failed read or a raising handler ends the connection (failure). After a
//   hang-up the event thread reads on as room appears until the line has nothing left. The loss
//   is reported once, when delivery has ended as it would if the device had gone quiet: by the
//   event thread if no notification is pending, otherwise by the notification task as it ends.
void TComPort::EventLoop(std::shared_ptr<Session> session) {
    ::pthread_setname_np(::pthread_self(), kEventThreadName);
    Session& s = *session;
    auto lost = [&](int errorCode) { Lost(session, errorCode); };
    LightStreamRule rule;
    LightStreamRule::Clock::time_point napEnd{};
    std::uint32_t asked = EPOLLIN; // what the device is watched for
    bool streaming = false;
    bool hungUp = false; // the line hung up: read what it still holds, then end
    while (!s.stopping) {
        std::span<char> room;
        bool stalled = false;
        {
            std::lock_guard lock(s.mutex);
            if (s.failure) return;
            room = s.queue.FreeSpan();
            s.readerPaused = room.empty();
            stalled = room.empty() && !s.notifying; // delivery stopped: no room will come
        }
        if (hungUp && stalled) return lost(EIO);
        if (room.empty() || (!streaming && !hungUp)) {
            const auto nap = napEnd - LightStreamRule::Clock::now();
            const bool napping = nap.count() > 0 && !hungUp;
            // Watched for no events, the port still reports a hang-up, without waking for data.
            const std::uint32_t wanted = !room.empty() && !napping ? std::uint32_t{EPOLLIN} : 0;
            if (!hungUp && wanted != asked) {
                if (WatchForInput(s.pollFd, s.fd, wanted, EPOLL_CTL_MOD) != 0) return lost(errno);
                asked = wanted;
            }
            epoll_event ready[2];
            const int count = ::epoll_wait(s.pollFd, ready, 2, napping ? CeilMs(nap) : -1);
            if (count < 0) {
                if (errno == EINTR) continue;
                return lost(errno);
            }
            std::uint32_t events = 0;
            for (int i = 0; i < count; ++i) {
                if (ready[i].data.fd == s.fd) {
                    events = ready[i].events;
                } else {
                    std::uint64_t ignored;
                    [[maybe_unused]] ssize_t n = ::read(s.wakeFd, &ignored, sizeof ignored);
                }
            }
            if (events & (EPOLLHUP | EPOLLERR)) {
                // A hang-up stays reported: stop watching the device and read it as room allows.
                hungUp = true;
                if (::epoll_ctl(s.pollFd, EPOLL_CTL_DEL, s.fd, nullptr) != 0) return lost(errno);
                continue;
            }
            if (!(events & EPOLLIN)) continue;
        }
        const ssize_t n = ::read(s.fd, room.data(), room.size()); // free space: written without the lock
        if (n == 0) return lost(EIO); // a tty read gives 0 bytes only after a hang-up
        if (n < 0) {
            streaming = false;
            if (errno == EINTR || (errno == EAGAIN && !hungUp)) continue;
            return lost(errno == EAGAIN ? EIO : errno); // after a hang-up, nothing left is the end
        }
        bool post = false, wake = false;
        {
            std::lock_guard lock(s.mutex);
            if (s.failure) return; // the handler failed meanwhile: its report is on its way
            s.queue.Commit(static_cast<std::size_t>(n), std::chrono::system_clock::now());
            post = !std::exchange(s.notifying, true);
            wake = s.guiWaiting && s.queue.Size() >= s.wakeCount;
        }
        if (wake) s.arrived.notify_one();
        if (post) PostNotify(session);
        const auto now = LightStreamRule::Clock::now();
        napEnd = rule.AfterRead(static_cast<std::size_t>(n), now);
        streaming = static_cast<std::size_t>(n) >= kStreamingCount && napEnd <= now;
    }
}

// The event thread ends with a failure. The loss is reported once delivery has ended: at once
// when no notification is pending, otherwise by the notification task when it ends.
void TComPort::Lost(const std::shared_ptr<Session>& session, int errorCode) {
    Session& s = *session;
    std::exception_ptr failure;
    {
        std::lock_guard lock(s.mutex);
        if (s.failure) return; // a raising handler ended the connection first
        s.failure = std::make_exception_ptr(EComPort(ComOperation::Read, errorCode));
        if (!s.notifying) failure = s.failure;
    }
    s.arrived.notify_one(); // a notification task waiting for more bytes delivers what is left
    if (failure) ReportLost(session, failure);
}

void TComPort::PostNotify(const std::shared_ptr<Session>& session) {
    // A task that finds its connection closed never touches the port, which may be gone.
    m_toGui([this, session] {
        if (!session->stopping) Notify(session);
    });
}

// The notification task: see EventLoop() for how it and the event thread hand over.
void TComPort::Notify(const std::shared_ptr<Session>& session) {
    using Clock = std::chrono::steady_clock;
    Session& s = *session;
    const auto sliceEnd = Clock::now() + kStreamSlice;
    bool streaming = false;
    for (;;) {
        std::size_t count;
        {
            std::unique_lock lock(s.mutex);
            // The queue ran dry mid-stream: its next bytes are due, wait for them here, not in
            // another task. Bytes already queued are delivered at once.
            if (streaming && s.queue.Size() == 0) {
                s.guiWaiting = true;
                s.arrived.wait_until(lock, sliceEnd,
                                     [&] { return s.queue.Size() >= s.wakeCount || s.failure; });
                s.guiWaiting = false;
            }
            count = s.queue.Size();
            if (count == 0 || !OnRxChar) return EndDelivery(session, lock);
        }
        const std::uint64_t takenBefore = s.bytesTaken;
        try {
            OnRxChar(static_cast<int>(std::min(count, kMaxRxCount)));
        } catch (...) {
            if (s.stopping) return;
            std::unique_lock lock(s.mutex);
            if (!s.failure) s.failure = std::current_exception();
            WakeUp(s.wakeFd); // the event thread ends
            return EndDelivery(session, lock);
        }
        if (s.stopping) return; // closed by the handler; the port may be gone
        const bool tookSome = s.bytesTaken != takenBefore;
        {
            std::unique_lock lock(s.mutex);
            // Taking nothing leaves the queue as it was, unless bytes arrived meanwhile.
            if (!tookSome && s.queue.Size() == count) return EndDelivery(session, lock); // the next arrival re-arms
        }
        streaming = tookSome && count >= kStreamingCount;
        if (!tookSome || Clock::now() >= sliceEnd) return PostNotify(session); // let the event loop paint
    }
}

// Ends the chain of notification tasks. A loss the event thread met meanwhile is reported now,
// after the last delivery. A reader held back by a full queue is woken: after a hang-up it waits
// for room that will not come now.
void TComPort::EndDelivery(const std::shared_ptr<Session>& session, std::unique_lock<std::mutex>& lock) {
    Session& s = *session;
    s.notifying = false;
    const std::exception_ptr failure = s.failure;
    const bool wakeReader = s.readerPaused;
    lock.unlock();
    if (wakeReader) WakeUp(s.wakeFd);
    if (failure) ReportLost(session, failure);
}

void TComPort::ReportLost(const std::shared_ptr<Session>& session, std::exception_ptr failure) {
    // Queued as a task of its own: the report is shown after any notification has returned.
    m_toGui([this, session, failure] {
        if (session->stopping) return; // the user closed or reopened first
        if (m_session == session)
            Close(); // release the dead descriptor so a replugged adapter gets its old name back
        if (OnLinkLost) OnLinkLost(failure);
    });
}

} // namespace tamsel
