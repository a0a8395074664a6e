// SPDX-License-Identifier: GPL-3.0-or-later
#include "Pty.h"

#include <algorithm>
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <stdexcept>
#include <system_error>
#include <termios.h>
#include <unistd.h>
#include <utility>

namespace tamsel::test {

// Lets a test act as a serial device through the master end of a pseudo-terminal, while the
// program opens the slave end by its path. The master is non-blocking, so the code polls when it
// has to wait for data or room. Feeder writes from its own thread to a master it only borrows, so
// stop it before the owning Pty closes. The counting functions at the end list folders under
// /proc.
Pty::Pty() {
    int slave = -1;
    char name[256] = {};
    if (::openpty(&m_master, &slave, name, nullptr, nullptr) != 0)
        throw std::system_error(errno, std::generic_category(), "openpty");
    m_path = name;
    ::close(slave); // the monitor opens it by path, as it would a real port
    ::fcntl(m_master, F_SETFL, ::fcntl(m_master, F_GETFL) | O_NONBLOCK);
    ::fcntl(m_master, F_SETFD, FD_CLOEXEC);
}

Pty::~Pty() {
    CloseMaster();
}

// Resetting to -1 lets the destructor run after an explicit call without closing the same number
// twice.
void Pty::CloseMaster() {
    if (m_master >= 0) ::close(m_master);
    m_master = -1;
}

// Returns only when all bytes are in, with no time limit, so something has to read the slave if
// the data exceeds what the line can buffer.
void Pty::Write(std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(m_master, bytes.data(), bytes.size());
        if (n > 0) {
            bytes.remove_prefix(static_cast<std::size_t>(n));
        } else if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
            pollfd p{m_master, POLLOUT, 0};
            ::poll(&p, 1, 20);
        } else {
            throw std::system_error(errno, std::generic_category(), "write to pty master");
        }
    }
}

// Only rounds that bring no data count towards the limit, 10 ms each: 2000 allows 200 of them. The
// result may be shorter than `count`.
std::string Pty::Read(std::size_t count, int timeoutMs) {
    std::string out;
    char buf[4096];
    int waited = 0;
    while (out.size() < count && waited < timeoutMs) {
        pollfd p{m_master, POLLIN, 0};
        if (::poll(&p, 1, 10) <= 0) {
            waited += 10;
            continue;
        }
        const ssize_t n = ::read(m_master, buf, std::min(sizeof buf, count - out.size()));
        if (n > 0)
            out.append(buf, static_cast<std::size_t>(n));
        else
            waited += 10; // EIO while no slave is open
    }
    return out;
}

// The quiet time starts again after each read, so a device that keeps sending keeps this call
// going.
std::string Pty::ReadAvailable(int quietMs) {
    std::string out;
    char buf[4096];
    for (;;) {
        pollfd p{m_master, POLLIN, 0};
        if (::poll(&p, 1, quietMs) <= 0) return out;
        const ssize_t n = ::read(m_master, buf, sizeof buf);
        if (n <= 0) return out;
        out.append(buf, static_cast<std::size_t>(n));
    }
}

Feeder::Feeder(int master, std::string bytes, Repeat repeat)
    : m_master(master), m_bytes(std::move(bytes)), m_repeat(repeat) {}

void Feeder::Start() {
    m_thread = std::thread(&Feeder::Run, this);
}

void Feeder::Join() {
    if (m_thread.joinable()) m_thread.join();
}

// The flag has to be set before the join, or a Forever feeder would never end.
void Feeder::Stop() {
    m_stop = true;
    Join();
}

void Feeder::Run() {
    constexpr std::size_t kBlock = 64 * 1024;
    std::size_t at = 0; // in m_bytes
    while (!m_stop && at < m_bytes.size()) {
        const ssize_t n = ::write(m_master, m_bytes.data() + at, std::min(kBlock, m_bytes.size() - at));
        if (n > 0) {
            at += static_cast<std::size_t>(n);
            written += static_cast<std::size_t>(n);
            // Starting over keeps `at` below the size, so the loop goes on. With Once it reaches
            // the size and the loop ends. `written` keeps growing over the rounds.
            if (at == m_bytes.size() && m_repeat == Repeat::Forever) at = 0;
        } else if (n < 0 && errno == EAGAIN) {
            ++refusals;
            pollfd p{m_master, POLLOUT, 0};
            ::poll(&p, 1, 5); // a pty does not always wake a POLLOUT waiter
        } else if (!(n < 0 && errno == EINTR)) {
            return;
        }
    }
}

namespace {

// Skips names that start with a dot, which covers "." and "..". Returns -1 if the folder can't be
// opened.
int EntryCount(const char* path) {
    DIR* dir = ::opendir(path);
    if (!dir) return -1;
    int count = 0;
    while (const dirent* e = ::readdir(dir))
        if (e->d_name[0] != '.') ++count;
    ::closedir(dir);
    return count;
}

} // namespace

int ThreadCount() {
    return EntryCount("/proc/self/task");
}

int DescriptorCount() {
    return EntryCount("/proc/self/fd");
}

} // namespace tamsel::test
