// SPDX-License-Identifier: GPL-3.0-or-later
#include "keep/ReceiveLog.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <optional>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace tamsel {

namespace {

// ENXIO alone says nothing to most users.
std::string OpenHint(const std::string& path, int error) {
    struct stat st {};
    if (error == ENXIO && ::stat(path.c_str(), &st) == 0 && S_ISFIFO(st.st_mode))
        return "Nothing is reading that FIFO: start the program that reads it, then log to it again.";
    return {};
}

} // namespace

ReceiveLog::ReceiveLog(std::string path, FailureHandler onFailure, std::chrono::milliseconds flushEvery,
                       std::size_t pendingLimit)
    : m_path(std::move(path)), m_onFailure(std::move(onFailure)), m_flushEvery(flushEvery),
      m_pendingLimit(pendingLimit) {
    // Non-blocking: opening a FIFO nobody reads fails at once, and a full one makes write()
    // return EAGAIN instead of hanging the writer.
    m_fd = ::open(m_path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0666);
    if (m_fd < 0) {
        const int error = errno;
        throw FileError("Could not open the log file", m_path, error, OpenHint(m_path, error));
    }
    struct stat st {};
    if (::fstat(m_fd, &st) == 0) {
        m_device = st.st_dev;
        m_inode = st.st_ino;
    }
    m_wakeFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (m_wakeFd < 0) {
        const int error = errno;
        ::close(m_fd);
        throw FileError("Could not open the log file", m_path, error);
    }
    try {
        m_writer = std::thread([this] { Run(); });
    } catch (const std::system_error& e) { // no thread to write with
        ::close(m_wakeFd);
        ::close(m_fd);
        throw FileError("Could not open the log file", m_path, e.code().value());
    }
}

ReceiveLog::~ReceiveLog() {
    {
        std::lock_guard lock(m_mutex);
        m_stop = true;
    }
    Wake();
    m_writer.join();
    ::close(m_wakeFd);
}

bool ReceiveLog::Writes(const std::string& path) const {
    struct stat st {};
    return m_inode != 0 && ::stat(path.c_str(), &st) == 0 && st.st_dev == m_device && st.st_ino == m_inode;
}

void ReceiveLog::Append(std::string_view bytes) {
    if (bytes.empty() || Failed()) return;
    bool wake;
    {
        std::lock_guard lock(m_mutex);
        if (m_overflow) return;
        if (m_pending.size() + m_inFlight + bytes.size() > m_pendingLimit) {
            // The file takes bytes far slower than they come, or not at all: stop logging
            // rather than hold ever more bytes in memory.
            m_overflow = true;
            std::string().swap(m_pending);
            wake = true;
        } else {
            const bool wasBelow = m_pending.size() < kWakeAt;
            m_pending.append(bytes);
            wake = wasBelow && m_pending.size() >= kWakeAt;
        }
    }
    if (wake) Wake();
}

void ReceiveLog::Run() {
    // With SIGPIPE blocked on this thread, writing to a FIFO whose reader has gone fails with
    // EPIPE instead of killing the program.
    sigset_t brokenPipe;
    sigemptyset(&brokenPipe);
    sigaddset(&brokenPipe, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &brokenPipe, nullptr);

    std::string writing;  // swapped with the pending buffer, so both keep their capacity
    std::size_t done = 0; // bytes of `writing` already in the file
    std::optional<Clock::time_point> giveUpAt;
    for (;;) {
        const auto [stop, overflow] = Take(writing, done);
        if (overflow) {
            Fail("Nothing is taking data from the log file", EAGAIN);
            break;
        }
        if (stop && writing.empty()) break;
        if (stop && !giveUpAt) giveUpAt = Clock::now() + kCloseGrace;
        if (const int error = WriteSome(writing, done)) {
            Fail("Could not write the log file", error);
            break;
        }
        const bool blocked = done < writing.size();
        auto timeout = m_flushEvery;
        if (giveUpAt) {
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(*giveUpAt - Clock::now());
            if (blocked && left <= std::chrono::milliseconds::zero()) {
                Fail("Could not write the rest of the log file", EAGAIN);
                break;
            }
            timeout = std::clamp(left, std::chrono::milliseconds::zero(), timeout);
        }
        if (blocked || !stop) Wait(blocked, timeout);
    }
    Finish();
}

ReceiveLog::Taken ReceiveLog::Take(std::string& writing, std::size_t& done) {
    std::lock_guard lock(m_mutex);
    if (done == writing.size()) {
        writing.clear();
        done = 0;
        writing.swap(m_pending);
    }
    m_inFlight = writing.size() - done;
    return {m_stop, m_overflow};
}

void ReceiveLog::Finish() {
    {
        std::lock_guard lock(m_mutex);
        std::string().swap(m_pending);
        m_inFlight = 0;
    }
    // A failed close can mean bytes written earlier never reached the file.
    if (::close(m_fd) != 0) {
        const int error = errno;
        if (!Failed()) Fail("Could not close the log file", error);
    }
}

int ReceiveLog::WriteSome(const std::string& bytes, std::size_t& done) {
    while (done < bytes.size()) {
        const ssize_t n = ::write(m_fd, bytes.data() + done, bytes.size() - done);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
        } else if (n < 0 && errno == EAGAIN) {
            return 0; // the file is full for now; Wait() polls until it can take more
        } else if (n == 0 || errno != EINTR) {
            return n < 0 ? errno : ENOSPC;
        }
    }
    return 0;
}

void ReceiveLog::Wait(bool blocked, std::chrono::milliseconds timeout) {
    pollfd fds[] = {{m_wakeFd, POLLIN, 0}, {m_fd, POLLOUT, 0}};
    const int ready = ::poll(fds, blocked ? 2 : 1, static_cast<int>(timeout.count()));
    if (ready > 0 && (fds[0].revents & POLLIN)) {
        eventfd_t count;
        eventfd_read(m_wakeFd, &count);
    }
}

void ReceiveLog::Wake() {
    eventfd_write(m_wakeFd, 1);
}

void ReceiveLog::Fail(const char* doing, int error) {
    m_failed.store(true, std::memory_order_relaxed);
    if (m_onFailure) m_onFailure(FileError(doing, m_path, error));
}

} // namespace tamsel
