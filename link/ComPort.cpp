#include "ComPort.h"

#include "LineSettings.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <fcntl.h>
#include <mutex>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>
#include <utility>

namespace tamsel {

// What the GUI thread and the event thread share for one open connection. It outlives the
// connection while a queued task still refers to it.
struct TComPort::Session {
    int fd = -1;
    int wakeFd = -1;                         // eventfd: close(fd) never wakes a poll() in another thread
    std::atomic<std::uint64_t> bytesRead{0}; // by Read(); tells a notification that took nothing

    std::mutex mutex;
    std::condition_variable changed;
    bool stopping = false;      // set by Close(); ends every wait of the event thread
    bool handled = false;       // the GUI thread has returned from the current notification
    std::exception_ptr failure; // what the notification raised, if anything
};

namespace {

speed_t SpeedFor(TBaudRate rate) {
    switch (rate) {
    case TBaudRate::br1200:
        return B1200;
    case TBaudRate::br2400:
        return B2400;
    case TBaudRate::br4800:
        return B4800;
    case TBaudRate::br9600:
        return B9600;
    case TBaudRate::br19200:
        return B19200;
    case TBaudRate::br38400:
        return B38400;
    case TBaudRate::br57600:
        return B57600;
    case TBaudRate::br115200:
        return B115200;
    }
    return B9600;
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

// Waits up to a millisecond for the line to bring more bytes.
bool WaitBriefly(int fd) {
    pollfd p{fd, POLLIN, 0};
    return ::poll(&p, 1, 1) > 0 && (p.revents & POLLIN);
}

} // namespace

TComPort::TComPort(GuiDispatcher toGuiThread, std::unique_ptr<ModemLines> modemLines)
    : m_toGui(std::move(toGuiThread)), m_lines(std::move(modemLines)) {}

TComPort::~TComPort() {
    Close();
}

void TComPort::ApplyLineSettings(int fd, TBaudRate rate) const {
    termios t{};
    if (::tcgetattr(fd, &t) != 0) throw EComPort(ComOperation::SetState, errno);
    const speed_t speed = SpeedFor(rate);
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
    try {
        SetUpModemLines(fd);
        auto session = std::make_shared<Session>();
        session->fd = fd;
        session->wakeFd = wakeFd;
        m_thread = std::thread(&TComPort::EventLoop, this, session);
        m_session = std::move(session);
    } catch (...) {
        m_lines->RestoreRs485(fd);
        throw;
    }
    fdGuard.release();
    wakeGuard.release();
}

void TComPort::Close() {
    if (!m_session) return;
    std::shared_ptr<Session> session = std::move(m_session);
    {
        std::lock_guard lock(session->mutex);
        session->stopping = true;
    }
    session->changed.notify_all();
    WakeUp(session->wakeFd);
    m_thread.join();

    m_lines->RestoreRs485(session->fd);
    ::ioctl(session->fd, TIOCNXCL); // on a pty the flag would outlive this close
    ::close(session->fd);           // also releases the flock
    ::close(session->wakeFd);
}

std::string TComPort::Read(std::size_t count) {
    if (!m_session) throw EComPort(ComOperation::Read, EBADF);
    std::string bytes(count, '\0');
    ssize_t n;
    do
        n = ::read(m_session->fd, bytes.data(), count);
    while (n < 0 && errno == EINTR);
    if (n < 0) {
        if (errno != EAGAIN) throw EComPort(ComOperation::Read, errno);
        n = 0;
    } else if (n == 0 && count > 0) {
        throw EComPort(ComOperation::Read, EIO); // a tty read gives 0 bytes only after a hang-up
    }
    bytes.resize(static_cast<std::size_t>(n));
    m_session->bytesRead += static_cast<std::uint64_t>(n);
    return bytes;
}

std::size_t TComPort::Write(std::string_view bytes) {
    if (!m_session)
        throw EComPort(ComOperation::Write, EBADF,
                       "The port is not open: choose a port and press \"Open COM\".");
    if (bytes.empty()) return 0;
    using Clock = std::chrono::steady_clock;
    const auto limit = std::chrono::milliseconds(static_cast<long long>(WriteTotalMultiplier) *
                                                     static_cast<long long>(bytes.size()) +
                                                 WriteTotalConstant);
    const auto deadline = Clock::now() + limit;
    const int fd = m_session->fd;

    if (!m_rtsByDriver) m_lines->SetRts(fd, true);
    std::size_t sent = 0;
    int failure = 0;
    while (sent < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + sent, bytes.size() - sent);
        if (n > 0) {
            sent += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno != EAGAIN) {
            failure = errno;
            break;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) break;
        // A single long wait for POLLOUT is not reliably woken on a pty: wait in slices, retry.
        pollfd p{fd, POLLOUT, 0};
        ::poll(&p, 1, static_cast<int>(std::min<long long>(left.count(), 20)));
    }
    if (!m_rtsByDriver) {
        m_lines->Drain(fd);
        m_lines->SetRts(fd, false);
    }
    if (failure != 0) throw EComPort(ComOperation::Write, failure);
    return sent;
}

void TComPort::EventLoop(std::shared_ptr<Session> session) {
    auto lost = [&](ComOperation op, int errorCode) {
        ReportLost(session, std::make_exception_ptr(EComPort(op, errorCode)));
    };
    // Bytes a notification left unread (its handler was busy). poll() is level-triggered, so
    // until more than these are waiting, look in slices instead of being woken at once forever.
    int unread = 0;
    for (;;) {
        {
            std::lock_guard lock(session->mutex);
            if (session->stopping) return;
        }
        // With events 0 the port still reports a hang-up, without waking for data.
        pollfd fds[2] = {{session->fd, static_cast<short>(unread == 0 ? POLLIN : 0), 0},
                         {session->wakeFd, POLLIN, 0}};
        if (::poll(fds, 2, unread > 0 ? 10 : -1) < 0) {
            if (errno == EINTR) continue;
            return lost(ComOperation::Read, errno);
        }
        if (fds[1].revents & POLLIN) {
            std::uint64_t ignored;
            [[maybe_unused]] ssize_t n = ::read(session->wakeFd, &ignored, sizeof ignored);
            continue;
        }
        const short events = fds[0].revents;
        if (events & POLLNVAL) return lost(ComOperation::Read, EBADF);
        if ((events & (POLLHUP | POLLERR)) && !(events & POLLIN)) // the device went away
            return lost(ComOperation::Read, EIO);
        if (events == 0 && unread == 0) continue;
        int waiting = 0;
        if (::ioctl(session->fd, FIONREAD, &waiting) != 0) {
            const int e = errno;
            return lost(e == EIO ? ComOperation::Read : ComOperation::CountWaiting, e);
        }
        if (unread > 0) {
            if (waiting <= unread) { // nothing new yet (or taken by a read outside a notification)
                unread = waiting;
                continue;
            }
            unread = 0; // news: notify with the whole count, older bytes included
        } else if (waiting <= 0) {
            return lost(ComOperation::Read, EIO); // readable with nothing waiting: a read gives 0, a hang-up
        }
        const std::uint64_t readBefore = session->bytesRead;
        if (!Deliver(session, waiting)) return;
        if (session->bytesRead == readBefore && ::ioctl(session->fd, FIONREAD, &unread) != 0)
            unread = 0; // the next poll reports what went wrong
    }
}

bool TComPort::Deliver(const std::shared_ptr<Session>& session, int count) {
    {
        std::lock_guard lock(session->mutex);
        session->handled = false;
    }
    m_toGui([this, session, count] { RunNotification(session, count); });

    std::unique_lock lock(session->mutex);
    // Ends on Close() too, so a GUI thread that joins us instead of taking the task never hangs.
    session->changed.wait(lock, [&] { return session->handled || session->stopping; });
    if (session->stopping) return false;
    if (session->failure) {
        std::exception_ptr failure = session->failure;
        lock.unlock();
        ReportLost(session, failure);
        return false;
    }
    return true;
}

void TComPort::RunNotification(const std::shared_ptr<Session>& session, int count) {
    {
        std::lock_guard lock(session->mutex);
        if (session->stopping) return; // closed while this task waited in the queue
    }
    std::exception_ptr failure;
    if (OnRxChar) {
        try {
            DeliverWhileStreaming(session, count);
        } catch (...) {
            failure = std::current_exception();
        }
    }
    {
        std::lock_guard lock(session->mutex);
        session->handled = true;
        session->failure = failure;
    }
    session->changed.notify_all();
}

// A fast stream would cost two thread wake-ups per 4 KB. While bytes keep arriving, deliver
// the next arrival from here, up to one short time slice, then let the event loop run.
void TComPort::DeliverWhileStreaming(const std::shared_ptr<Session>& session, int count) {
    using Clock = std::chrono::steady_clock;
    const auto sliceEnd = Clock::now() + kStreamSlice;
    for (;;) {
        const std::uint64_t readBefore = session->bytesRead;
        OnRxChar(count);
        if (m_session != session || session->bytesRead == readBefore)
            return; // closed or reopened by the handler, or the handler took nothing
        count = 0;
        while (count <= 0) {
            if (Clock::now() >= sliceEnd || ::ioctl(session->fd, FIONREAD, &count) != 0)
                return; // the event thread sees what went wrong
            if (count <= 0 && !WaitBriefly(session->fd)) return;
        }
    }
}

void TComPort::ReportLost(const std::shared_ptr<Session>& session, std::exception_ptr failure) {
    // Queued as a task of its own: the report is shown after any notification has returned.
    m_toGui([this, session, failure] {
        {
            std::lock_guard lock(session->mutex);
            if (session->stopping) return; // the user closed or reopened first
        }
        if (m_session == session)
            Close(); // release the dead descriptor so a replugged adapter gets its old name back
        if (OnLinkLost) OnLinkLost(failure);
    });
}

} // namespace tamsel
