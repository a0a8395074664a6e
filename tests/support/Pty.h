#pragma once

#include <string>
#include <string_view>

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

// Threads of this process, from /proc/self/task.
int ThreadCount();
// Open descriptors of this process, from /proc/self/fd (the listing's own included).
int DescriptorCount();

} // namespace tamsel::test
