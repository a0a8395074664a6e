// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <atomic>
#include <cstddef>
#include <string>
#include <string_view>
#include <thread>

namespace tamsel::test {

// A pseudo-terminal standing in for a serial device: the monitor opens `path` (the slave);
// the test plays the device on the master.
class Pty {
public:
    Pty();
    ~Pty();
    Pty(const Pty&) = delete;
    Pty& operator=(const Pty&) = delete;

    const std::string& path() const { return m_path; }
    int master() const { return m_master; }

    void Write(std::string_view bytes);
    // Bytes the monitor sent, waiting up to timeoutMs for `count` of them.
    std::string Read(std::size_t count, int timeoutMs = 2000);
    // Everything that arrives within quietMs of silence.
    std::string ReadAvailable(int quietMs = 100);
    // Unplugs the device: the slave side hangs up.
    void CloseMaster();

private:
    int m_master = -1;
    std::string m_path;
};

// Plays a device that sends `bytes` into a pty master as fast as the line takes them, from a
// thread of its own between Start() and Join() or Stop(); with Repeat::Forever it sends them over
// and over until Stop(). The bytes are all there before Start(), so the writer only writes.
class Feeder {
public:
    enum class Repeat { Once, Forever };
    Feeder(int master, std::string bytes, Repeat repeat = Repeat::Once);
    ~Feeder() { Stop(); }
    Feeder(const Feeder&) = delete;
    Feeder& operator=(const Feeder&) = delete;

    void Start();
    // Waits until every byte went in (or the line failed).
    void Join();
    // Ends early, then joins.
    void Stop();

    std::atomic<std::size_t> written{0};
    std::atomic<int> refusals{0}; // writes the line refused because it was full

private:
    void Run();
    int m_master;
    std::string m_bytes;
    Repeat m_repeat;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

// Threads of this process, from /proc/self/task.
int ThreadCount();
// Open descriptors of this process, from /proc/self/fd (the listing's own included).
int DescriptorCount();

} // namespace tamsel::test
