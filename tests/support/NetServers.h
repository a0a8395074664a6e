// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "support/Pty.h"
#include "support/TempFolder.h"

#include <functional>
#include <memory>
#include <string>
#include <sys/types.h>
#include <thread>

namespace tamsel::test {

// A TCP port on 127.0.0.1 that nothing listens on now.
int FreeLoopbackPort();

// Debian's ser2net on 127.0.0.1 with a pty behind it as the device, started by the test (its own
// YAML file in a temp folder, `ser2net -n -c FILE -P PIDFILE`) and stopped by its PID. The pty is
// its own, or one the caller made (`device`, a slave's path).
class Ser2net {
public:
    enum class Mode { Rfc2217, RawTcp };
    // On `port`, or on a free one when 0.
    explicit Ser2net(Mode mode, int port = 0, std::string device = {});
    int Port() const { return m_port; }
    ~Ser2net() { Stop(); }
    Ser2net(const Ser2net&) = delete;
    Ser2net& operator=(const Ser2net&) = delete;

    // rfc2217://127.0.0.1:PORT or tcp://127.0.0.1:PORT.
    const std::string& Url() const { return m_url; }
    Pty& Device() { return *m_device; } // only with a pty of its own
    pid_t Pid() const { return m_pid; }
    // Waits until ser2net holds the device open (it opens it for each connection, after accepting):
    // bytes written to the pty before that are not read by anyone. False if it never did.
    bool WaitForDevice() const;
    // Ends it at once (SIGKILL): no goodbye on the connection.
    void Kill();
    void Stop();

private:
    std::unique_ptr<Pty> m_device;
    std::string m_devicePath;
    TempFolder m_folder;
    std::string m_url;
    int m_port = 0;
    pid_t m_pid = -1;
};

// A server written in the test: listens on 127.0.0.1, takes one connection and runs `script` on
// it in a thread of its own; the connection closes when the script returns.
class FakeServer {
public:
    explicit FakeServer(std::function<void(int fd)> script);
    ~FakeServer();
    FakeServer(const FakeServer&) = delete;
    FakeServer& operator=(const FakeServer&) = delete;

    std::string Url(const char* scheme) const;
    // Sends all of `bytes` on the blocking connection `fd`; false once the client is gone.
    static bool SendAll(int fd, std::string_view bytes);
    // Reads until `count` bytes came or the client closed.
    static std::string ReadSome(int fd, std::size_t count);
    // Reads until what came ends with `end` (the port's own requests may come before it) or the
    // client closed.
    static std::string ReadUntil(int fd, std::string_view end);

private:
    int m_listen = -1, m_wake = -1;
    int m_port = 0;
    std::thread m_thread;
};

} // namespace tamsel::test
