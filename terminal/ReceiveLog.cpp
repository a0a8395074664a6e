/*
 * Append adds bytes to a pending buffer under the mutex, and the writer thread swaps that buffer
 * for its own empty one and writes with the lock released, so appending does not wait for the
 * disk. The thread starts last in the constructor, when the descriptor is ready. The destructor
 * sets the stop flag, joins the thread after its final writes and only then closes the descriptor.
 */
#include "ReceiveLog.h"

#include <cerrno>
#include <fcntl.h>
#include <system_error>
#include <unistd.h>

namespace tamsel {

ReceiveLog::ReceiveLog(std::string path, FailureHandler onFailure, std::chrono::milliseconds flushEvery)
    : m_path(std::move(path)), m_onFailure(std::move(onFailure)), m_flushEvery(flushEvery) {
    // Non-blocking only for the open: a FIFO nobody reads fails at once instead of hanging.
    m_fd = ::open(m_path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0666);
    if (m_fd < 0) throw FileError("Could not open the log file", m_path, errno);
    const int flags = ::fcntl(m_fd, F_GETFL);
    // Back to blocking mode, so that a full pipe makes the writer wait instead of failing with
    // EAGAIN.
    if (flags < 0 || ::fcntl(m_fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        // Saved first, because close may overwrite errno.
        const int error = errno;
        ::close(m_fd);
        throw FileError("Could not open the log file", m_path, error);
    }
    try {
        m_writer = std::thread([this] { Run(); });
    } catch (const std::system_error& e) { // no thread to write with
        ::close(m_fd);
        throw FileError("Could not open the log file", m_path, e.code().value());
    }
}

ReceiveLog::~ReceiveLog() {
    {
        std::lock_guard lock(m_mutex);
        m_stop = true;
    }
    m_wake.notify_one();
    m_writer.join();
    ::close(m_fd);
}

void ReceiveLog::Append(std::string_view bytes) {
    if (bytes.empty() || Failed()) return;
    bool wake;
    {
        std::lock_guard lock(m_mutex);
        // Notifies only when this append crosses the limit, not on each one above it.
        const bool wasBelow = m_pending.size() < kWakeAt;
        m_pending.append(bytes);
        wake = wasBelow && m_pending.size() >= kWakeAt;
    }
    if (wake) m_wake.notify_one();
}

void ReceiveLog::Run() {
    std::string writing; // swapped with the pending buffer, so both keep their capacity
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_wake.wait_for(lock, m_flushEvery, [this] { return m_stop || m_pending.size() >= kWakeAt; });
        // Read before the lock is released: a stop that arrives during the write leaves this
        // false, and another pass picks up what came in meanwhile.
        const bool last = m_stop;
        writing.swap(m_pending);
        lock.unlock();
        const bool written = WriteOut(writing);
        writing.clear();
        lock.lock();
        if (!written) {
            m_pending.clear();
            m_pending.shrink_to_fit();
            return;
        }
        if (last && m_pending.empty()) return;
    }
}

bool ReceiveLog::WriteOut(const std::string& bytes) {
    const char* data = bytes.data();
    std::size_t left = bytes.size();
    while (left > 0) {
        const ssize_t n = ::write(m_fd, data, left);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            // A write that returns 0 sets no errno, so a full disk is reported in its place.
            const int error = n < 0 ? errno : ENOSPC;
            m_failed.store(true, std::memory_order_relaxed);
            if (m_onFailure) m_onFailure(FileError("Could not write the log file", m_path, error));
            return false;
        }
        // write may take only part of the data; the loop goes on with the rest.
        data += n;
        left -= static_cast<std::size_t>(n);
    }
    return true;
}

} // namespace tamsel
