// SPDX-License-Identifier: GPL-3.0-or-later
#include "NetServers.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <netinet/in.h>
#include <poll.h>
#include <spawn.h>
#include <stdexcept>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <system_error>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace tamsel::test {

namespace {

// Reads errno, so call it straight after the failed call, before anything else can change it.
[[noreturn]] void Fail(const char* what) {
    throw std::system_error(errno, std::generic_category(), what);
}

// Port 0 lets the kernel choose a free one. The caller owns the descriptor, and close-on-exec
// keeps it out of a spawned ser2net.
int BoundLoopback(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) Fail("socket");
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<std::uint16_t>(port));
    if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) Fail("bind");
    return fd;
}

int PortOf(int fd) {
    sockaddr_in a{};
    socklen_t size = sizeof a;
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &size) != 0) Fail("getsockname");
    return ntohs(a.sin_port);
}

// Whether 127.0.0.1:port is listening, from /proc/net/tcp (a probe connect would open the device).
bool Listening(int port) {
    std::ifstream table("/proc/net/tcp");
    char wanted[32];
    std::snprintf(wanted, sizeof wanted, "0100007F:%04X", port);
    std::string line;
    while (std::getline(table, line))
        if (line.find(wanted) != std::string::npos && line.find(" 0A ") != std::string::npos) return true;
    return false;
}

} // namespace

// Binds to port 0, reads back the number the kernel chose, then closes the socket so that a server
// can bind to it.
int FreeLoopbackPort() {
    const int fd = BoundLoopback(0);
    const int port = PortOf(fd);
    ::close(fd);
    return port;
}

// Members are initialised in the order the class declares them. m_device has to come before
// m_devicePath, which asks the new pty for its path and may move `device` away.
Ser2net::Ser2net(Mode mode, int port, std::string device)
    : m_device(device.empty() ? std::make_unique<Pty>() : nullptr),
      m_devicePath(device.empty() ? m_device->path() : std::move(device)),
      m_port(port != 0 ? port : FreeLoopbackPort()) {
    port = m_port;
    const char* accepter = mode == Mode::Rfc2217 ? "telnet(rfc2217),tcp" : "tcp";
    const std::string config = m_folder.File("ser2net.yaml");
    // The temporary stream closes at the end of the statement, so the file is complete before
    // ser2net reads it.
    std::ofstream(config) << "connection: &device\n"
                          << "  accepter: " << accepter << ",127.0.0.1," << port << "\n"
                          << "  connector: serialdev," << m_devicePath << ",9600n81,local\n"
                          << "  options:\n    kickolduser: true\n";
    m_url = (mode == Mode::Rfc2217 ? "rfc2217://127.0.0.1:" : "tcp://127.0.0.1:") + std::to_string(port);
    const std::string pidFile = m_folder.File("ser2net.pid");
    // With -n ser2net doesn't detach, so m_pid stays the server's own process and can be waited
    // for.
    const char* argv[] = {"ser2net", "-n", "-c", config.c_str(), "-P", pidFile.c_str(), nullptr};
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    // Sends the child's stderr to a file, which is quoted below if it ends early.
    posix_spawn_file_actions_addopen(&files, 2, m_folder.File("ser2net.log").c_str(), O_WRONLY | O_CREAT,
                                     0600);
    const int rc = ::posix_spawnp(&m_pid, "ser2net", &files, nullptr, const_cast<char**>(argv), environ);
    posix_spawn_file_actions_destroy(&files);
    if (rc != 0) {
        m_pid = -1;
        throw std::runtime_error("ser2net cannot be started (scripts/install-deps installs it)");
    }
    // Up to 500 rounds of 10 ms, about 5 seconds. The waitpid call notices an early exit and also
    // reaps the child.
    for (int i = 0; i < 500 && !Listening(port); ++i) {
        int status = 0;
        if (::waitpid(m_pid, &status, WNOHANG) == m_pid) {
            m_pid = -1;
            throw std::runtime_error("ser2net ended at once: " + ReadFile(m_folder.File("ser2net.log")));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (!Listening(port)) throw std::runtime_error("ser2net does not listen on port " + std::to_string(port));
}

// Looks for the device among the links in the process's fd folder, for about 5 seconds. A
// descriptor may close between the listing and the read of its link; the error code turns that
// into a mismatch instead of an exception.
bool Ser2net::WaitForDevice() const {
    const std::string fds = "/proc/" + std::to_string(m_pid) + "/fd";
    for (int i = 0; i < 500; ++i) {
        std::error_code ignored;
        for (const auto& entry : std::filesystem::directory_iterator(fds, ignored))
            if (std::filesystem::read_symlink(entry.path(), ignored) == m_devicePath) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

// Reaps the child, then forgets its PID. The destructor's Stop then does nothing, rather than
// signal a number the system may have given to another process.
void Ser2net::Kill() {
    if (m_pid < 0) return;
    ::kill(m_pid, SIGKILL);
    ::waitpid(m_pid, nullptr, 0);
    m_pid = -1;
}

// Asks with SIGTERM, then waits without a time limit for the process to end.
void Ser2net::Stop() {
    if (m_pid < 0) return;
    ::kill(m_pid, SIGTERM);
    ::waitpid(m_pid, nullptr, 0);
    m_pid = -1;
}

FakeServer::FakeServer(std::function<void(int fd)> script) {
    m_listen = BoundLoopback(0);
    m_port = PortOf(m_listen);
    if (::listen(m_listen, 1) != 0) Fail("listen");
    m_wake = ::eventfd(0, EFD_CLOEXEC);
    m_thread = std::thread([this, script = std::move(script)] {
        pollfd fds[2] = {{m_listen, POLLIN, 0}, {m_wake, POLLIN, 0}};
        // The wake-up wins even if a client is waiting too, so a server being destroyed doesn't
        // start its script.
        if (::poll(fds, 2, -1) <= 0 || fds[1].revents) return;
        const int fd = ::accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) return;
        script(fd);
        ::close(fd);
    });
}

// The write ends the poll, but not a script that is already running: join waits for that to
// return. The descriptors are closed after the join because the thread uses them.
FakeServer::~FakeServer() {
    const std::uint64_t one = 1;
    [[maybe_unused]] ssize_t n = ::write(m_wake, &one, sizeof one);
    m_thread.join();
    ::close(m_listen);
    ::close(m_wake);
}

std::string FakeServer::Url(const char* scheme) const {
    return std::string(scheme) + "://127.0.0.1:" + std::to_string(m_port);
}

// A send may take only part of the bytes, so the rest goes round again. MSG_NOSIGNAL turns a
// vanished client into an error instead of a SIGPIPE that would end the test process.
bool FakeServer::SendAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

// Asks for no more than is still missing, so later bytes stay in the socket for the next read. A
// result shorter than `count` means the connection closed or failed.
std::string FakeServer::ReadSome(int fd, std::size_t count) {
    std::string out;
    char buf[4096];
    while (out.size() < count) {
        const ssize_t n = ::recv(fd, buf, std::min(sizeof buf, count - out.size()), 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        out.append(buf, static_cast<std::size_t>(n));
    }
    return out;
}

// Reads byte by byte so as to take nothing past `end`: if "xabc" comes and `end` is "ab", it
// returns "xab" and "c" stays for the next read.
std::string FakeServer::ReadUntil(int fd, std::string_view end) {
    std::string out;
    while (out.size() < end.size() || out.compare(out.size() - end.size(), end.size(), end) != 0) {
        const std::string more = ReadSome(fd, 1);
        if (more.empty()) break;
        out += more;
    }
    return out;
}

} // namespace tamsel::test
