// SPDX-License-Identifier: GPL-3.0-or-later
#include "link/ComPort.h"

#include "link/LineSettings.h"
#include "link/NetLink.h"
#include "link/RxHandoff.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <fcntl.h>
#include <optional>
#include <poll.h>
#include <string>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>
#include <utility>

namespace tamsel {

namespace {

int WatchForInput(int pollFd, int fd, std::uint32_t events, int op) {
    epoll_event e{};
    e.events = events;
    e.data.fd = fd;
    return ::epoll_ctl(pollFd, op, fd, &e);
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

// What the hand-off calls on the GUI thread, while the port is open.
RxHandoff::Gui GuiSide(TComPort& port, const TComPort::GuiDispatcher& toGui,
                       std::function<void(std::exception_ptr)> lost) {
    auto deliver = [&port](int count) {
        if (!port.OnRxChar) return false;
        port.OnRxChar(count);
        return true;
    };
    return {toGui, deliver, std::move(lost)};
}

std::string Bps(int bitsPerSecond) {
    return std::to_string(bitsPerSecond) + " bits/s";
}

std::string RateRefused(int bitsPerSecond) {
    return "The device refused the rate " + Bps(bitsPerSecond) + ".";
}

std::string RateOutOfRange(int bitsPerSecond) {
    return "The rate " + Bps(bitsPerSecond) + " is outside " + Bps(kLowestRate) + " to " + Bps(kHighestRate) +
           ".";
}

// Drivers make the nearest rate their clock allows; more than 2 % off, the bytes come out garbled.
void CheckRateTaken(LineRate& lineRate, int fd, int asked) {
    int taken = 0;
    if (int rc = lineRate.Taken(fd, taken); rc != 0)
        throw EComPort(ComOperation::SetState, rc, RateRefused(asked));
    const long long off = std::llabs(static_cast<long long>(taken) - asked);
    if (off * 50 > asked)
        throw EComPort(ComOperation::SetState, 0,
                       "The device refused the rate " + Bps(asked) + ": it set " + Bps(taken) +
                           ", more than 2 % off.");
}

} // namespace

TComPort::TComPort(GuiDispatcher toGuiThread, std::unique_ptr<ModemLines> modemLines,
                   std::unique_ptr<LineRate> lineRate)
    : m_toGui(std::move(toGuiThread)), m_lines(std::move(modemLines)), m_lineRate(std::move(lineRate)) {}

TComPort::~TComPort() {
    Close();
}

void TComPort::ApplyLineSettings(int fd, int bitsPerSecond) const {
    if (m_net) return ApplyNetRate(bitsPerSecond);
    termios t{};
    if (::tcgetattr(fd, &t) != 0) throw EComPort(ComOperation::SetState, errno);
    // A rate without a B* constant is set in a second step; until then the line runs at 9600.
    const std::optional<speed_t> standard = TermiosSpeed(bitsPerSecond);
    const speed_t speed = standard.value_or(B9600);
    MakeRawLine(t, speed);
    if (::tcsetattr(fd, TCSANOW, &t) != 0) throw EComPort(ComOperation::SetState, errno);

    // tcsetattr succeeds if the driver took any one change: read back what it kept.
    termios taken{};
    if (::tcgetattr(fd, &taken) != 0) throw EComPort(ComOperation::SetState, errno);
    if (std::string refused = RefusedLineSetting(taken, speed); !refused.empty())
        throw EComPort(ComOperation::SetState, 0, std::move(refused));
    if (!standard)
        if (int rc = m_lineRate->SetOther(fd, bitsPerSecond); rc != 0)
            throw EComPort(ComOperation::SetState, rc, RateRefused(bitsPerSecond));
    CheckRateTaken(*m_lineRate, fd, bitsPerSecond);
}

void TComPort::SetBitsPerSecond(int bitsPerSecond) {
    if (!IsAcceptedRate(bitsPerSecond))
        throw EComPort(ComOperation::SetState, EINVAL, RateOutOfRange(bitsPerSecond));
    if (!m_rx) {
        m_bitsPerSecond = bitsPerSecond;
        return;
    }
    try {
        ApplyLineSettings(m_fd, bitsPerSecond);
    } catch (const EComPort&) {
        // A rounded rate is set already: put the previous one back, and report the first failure.
        try {
            if (m_net)
                m_net->RequestRate(static_cast<std::uint32_t>(m_bitsPerSecond)); // no second wait
            else
                ApplyLineSettings(m_fd, m_bitsPerSecond);
        } catch (const EComPort&) {
        }
        throw;
    }
    m_bitsPerSecond = bitsPerSecond;
}

void TComPort::Open() {
    if (m_rx) return;
    if (m_opening)
        throw EComPort(ComOperation::Open, EALREADY, "Still connecting: wait, or press \"Close COM\".");
    if (IsNetworkPort(m_port)) return OpenNetwork();
    const int fd = ::open(m_port.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) throw EComPort(ComOperation::Open, errno);
    FdGuard fdGuard(fd);
    // flock stops a second monitor even for root, who is not held back by TIOCEXCL.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0 || ::ioctl(fd, TIOCEXCL) != 0)
        throw EComPort(ComOperation::Open, errno);
    fdGuard.MadeExclusive();
    ApplyLineSettings(fd, m_bitsPerSecond);
    if (::tcflush(fd, TCIOFLUSH) != 0) // drop what arrived before we owned the line
        throw EComPort(ComOperation::SetupQueues, errno);
    try {
        SetUpModemLines(fd);
        StartReading(fd, nullptr);
    } catch (...) {
        Lines().RestoreRs485(fd);
        m_rtsByDriver = false;
        throw;
    }
    fdGuard.release();
    WatchModemLines(fd);
}

// Starts the event thread on the open descriptor `fd`, which the port owns from here when this
// returns; on a failure the caller still owns it.
void TComPort::StartReading(int fd, std::shared_ptr<RxFilter> filter) {
    const int wakeFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wakeFd < 0) throw EComPort(ComOperation::Open, errno);
    FdGuard wakeGuard(wakeFd);
    const int pollFd = ::epoll_create1(EPOLL_CLOEXEC);
    if (pollFd < 0) throw EComPort(ComOperation::Open, errno);
    FdGuard pollGuard(pollFd);
    if (WatchForInput(pollFd, fd, EPOLLIN, EPOLL_CTL_ADD) != 0 ||
        WatchForInput(pollFd, wakeFd, EPOLLIN, EPOLL_CTL_ADD) != 0)
        throw EComPort(ComOperation::Open, errno);
    auto lost = [this](std::exception_ptr failure) { LinkLost(std::move(failure)); };
    auto rx = std::make_shared<RxHandoff>(RxHandoff::Descriptors{fd, wakeFd, pollFd}, InputQueueLimit,
                                          GuiSide(*this, m_toGui, std::move(lost)), std::move(filter));
    m_thread = std::thread([rx] { rx->Run(); });
    m_rx = std::move(rx);
    m_fd = fd;
    m_wakeFd = wakeGuard.release();
    m_pollFd = pollGuard.release();
}

// While Open() still waits for a server, a loss is that open's failure, raised by it once, and
// not the loss of a port that was open.
void TComPort::LinkLost(std::exception_ptr failure) {
    Close(); // release the dead descriptor so a replugged adapter gets its old name back
    if (m_opening) {
        m_lostWhileOpening = std::move(failure);
        return;
    }
    if (OnLinkLost) OnLinkLost(failure);
}

void TComPort::Close() {
    if (m_opening) m_cancelOpen = true; // Open() is waiting for a server: it gives up
    if (!m_rx) return;
    std::exchange(m_rx, nullptr)->Stop();
    m_thread.join();
    m_watch.reset();
    if (m_linesAlive) *std::exchange(m_linesAlive, nullptr) = false;
    m_hasModemLines = false;

    Lines().RestoreRs485(m_fd);
    m_rtsByDriver = false;
    ::ioctl(m_fd, TIOCNXCL); // on a pty the flag would outlive this close
    ::close(m_fd);           // also releases the flock
    ::close(m_wakeFd);
    ::close(m_pollFd);
    m_fd = m_wakeFd = m_pollFd = -1;
    m_net.reset();
    m_netLines.reset();
}

std::size_t TComPort::InputCount() const {
    return m_rx ? m_rx->Count() : 0;
}

std::string TComPort::Read(std::size_t count) {
    if (!m_rx) throw EComPort(ComOperation::Read, EBADF);
    return m_rx->Take(count, m_readArrival);
}

bool TComPort::WaitForDevice(const RxHandoff& rx, std::size_t sent, std::chrono::milliseconds slice) {
    if (OnWriteWait) return OnWriteWait(sent, slice) && !rx.Stopped();
    pollfd p{m_fd, POLLOUT, 0};
    ::poll(&p, 1, static_cast<int>(slice.count()));
    return true;
}

std::size_t TComPort::Write(std::string_view bytes) {
    if (!m_rx)
        throw EComPort(ComOperation::Write, EBADF,
                       "The port is not open: choose a port and press \"Open COM\".");
    if (m_writing) throw EComPort(ComOperation::Write, EBUSY);
    if (bytes.empty()) return 0;
    using Clock = std::chrono::steady_clock;
    using std::chrono::milliseconds;
    const auto deadline = Clock::now() + milliseconds(static_cast<long long>(WriteTotalMultiplier) *
                                                          static_cast<long long>(bytes.size()) +
                                                      WriteTotalConstant);
    // Close() may run inside OnWriteWait: the hand-off, not the fd number, says whether it did.
    const std::shared_ptr<RxHandoff> rx = m_rx;
    const std::shared_ptr<NetLink> net = m_net;
    const int fd = m_fd;
    if (!m_rtsByDriver && !m_rtsChoice)
        if (int rc = Lines().SetRts(fd, true); rc != 0 && !IsNoModemLines(rc))
            throw EComPort(ComOperation::Write, rc);

    m_writing = true;
    std::size_t sent = 0;
    int failure = 0;
    bool goOn = true;
    // Even a device that takes every byte at once lets the window run every 10 ms.
    auto breath = Clock::now() + milliseconds(10);
    while (goOn && sent < bytes.size()) {
        const ssize_t n =
            net ? net->SendData(bytes.substr(sent)) : ::write(fd, bytes.data() + sent, bytes.size() - sent);
        if (n > 0) {
            sent += static_cast<std::size_t>(n);
            if (Clock::now() >= breath) {
                goOn = WaitForDevice(*rx, sent, milliseconds(0));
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
        goOn = WaitForDevice(*rx, sent, std::min(left, milliseconds(10)));
    }
    m_writing = false;
    if (rx->Stopped()) return sent; // closed meanwhile: the descriptor is gone
    sent = FinishWrite(*rx, sent, deadline, goOn && failure == 0);
    if (failure != 0) throw EComPort(ComOperation::Write, failure);
    return sent;
}

// With RTS raised by us: waits, within the same time limit, until the driver's output queue
// is empty, and drops what it still holds when the time ran out or the write was cancelled
// (those bytes did not go out). Then lowers RTS, unless the user holds it.
std::size_t TComPort::FinishWrite(const RxHandoff& rx, std::size_t sent,
                                  std::chrono::steady_clock::time_point deadline, bool drain) {
    if (m_rtsByDriver) return sent;
    if (m_net) { // bytes on their way to the server cannot be called back: lower RTS after them
        if (int rc = m_rtsChoice ? 0 : Lines().SetRts(m_fd, false); rc != 0 && !IsNoModemLines(rc))
            throw EComPort(ComOperation::Write, rc);
        return sent;
    }
    using std::chrono::milliseconds;
    const int fd = m_fd;
    int pending = 0;
    m_writing = true;
    while (drain && ::ioctl(fd, TIOCOUTQ, &pending) == 0 && pending > 0) {
        const auto left =
            std::chrono::duration_cast<milliseconds>(deadline - std::chrono::steady_clock::now());
        drain = left.count() > 0 && WaitForDevice(rx, sent, std::min(left, milliseconds(10)));
    }
    m_writing = false;
    if (rx.Stopped()) return sent;
    int rc = 0;
    if (drain) {
        rc = Lines().Drain(fd); // the last bytes out of the UART
    } else if (::ioctl(fd, TIOCOUTQ, &pending) == 0 && pending > 0) {
        ::tcflush(fd, TCOFLUSH);
        sent -= std::min(sent, static_cast<std::size_t>(pending));
    }
    const int lowered = m_rtsChoice ? 0 : Lines().SetRts(fd, false);
    if (rc == 0 && !IsNoModemLines(lowered)) rc = lowered;
    if (rc != 0) throw EComPort(ComOperation::Write, rc);
    return sent;
}

} // namespace tamsel
