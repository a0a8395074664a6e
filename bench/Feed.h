#pragma once

#include <atomic>
#include <cstddef>
#include <string>
#include <thread>

namespace tamsel::bench {

// Line i of a run with lines of `length` bytes (its LF included): its number, padded with
// dots, so every line of the pane can be checked.
std::string LineText(std::size_t i, std::size_t length);

// Writes `lines` lines of `length` bytes into the pty master as fast as it takes them, from a
// thread of its own between Start() and Join().
class Feeder {
public:
    Feeder(int master, std::size_t lines, std::size_t length);
    // Writes `stream` as it stands.
    Feeder(int master, std::string stream);
    ~Feeder();
    void Start();
    void Join();

private:
    void Run();
    int m_master;
    std::string m_stream;
    std::thread m_thread;
};

} // namespace tamsel::bench
