#pragma once

#include <atomic>
#include <cstddef>
#include <string>
#include <thread>

namespace tamsel::bench {

// Line i of a run with lines of `length` bytes (its LF included): its number, padded with
// dots, so every line of the pane can be checked.
std::string LineText(std::size_t i, std::size_t length);

// `lines` lines of an ESP-IDF-like boot log as its console sends them (CR LF line ends): a
// level colour (E red, W yellow, I green, D and V plain), "(milliseconds) tag: message", and
// about one line in ten with a degree sign, a micro sign or CJK text.
std::string EspLogStream(std::size_t lines);
// Line i of that log, its CR LF included.
std::string EspLogLine(std::size_t i);

// Writes `lines` lines of `length` bytes into the pty master as fast as it takes them, from a
// thread of its own between Start() and Join().
class Feeder {
public:
    Feeder(int master, std::size_t lines, std::size_t length);
    // Writes `stream` as it is.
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
