#include "Feed.h"

#include <algorithm>
#include <cerrno>
#include <poll.h>
#include <unistd.h>

namespace tamsel::bench {

std::string LineText(std::size_t i, std::size_t length) {
    std::string number = std::to_string(i);
    const std::size_t text = length - 1;
    if (number.size() > text) number = number.substr(number.size() - text);
    return number + std::string(text - number.size(), '.');
}

// The whole stream is made here, before Start(): the writer thread then only writes, so its
// own work never sets the rate.
std::string EspLogLine(std::size_t i) {
    struct Level {
        const char* start;
        char letter;
        const char* end;
    };
    static const Level levels[] = {{"\x1B[0;32m", 'I', "\x1B[0m"}, {"\x1B[0;32m", 'I', "\x1B[0m"},
                                   {"\x1B[0;32m", 'I', "\x1B[0m"}, {"\x1B[0;33m", 'W', "\x1B[0m"},
                                   {"\x1B[0;31m", 'E', "\x1B[0m"}, {"", 'D', ""}};
    static const char* tags[] = {"wifi",      "main",      "esp_netif", "sensor",
                                 "spi_flash", "heap_init", "app_start"};
    static const char* messages[] = {"connected to ap, rssi -67 dBm", "free heap 214532 bytes",
                                     "reading 1023 of 4096 done", "task watchdog got triggered",
                                     "mounted partition 'storage' at 0x310000"};
    static const char* special[] = {"temperature 23.5 \xC2\xB0"
                                    "C, humidity 41 %",
                                    "loop time 125 \xC2\xB5s",
                                    "\xE6\xB8\xA9\xE5\xBA\xA6\xE3\x82\xBB\xE3\x83\xB3\xE3\x82\xB5 ok"};
    const Level& level = levels[i % 6];
    std::string line = level.start;
    line += level.letter;
    line += " (" + std::to_string(i * 7 + 312) + ") ";
    line += tags[i % 7];
    line += ": ";
    line += i % 10 == 3 ? special[i / 10 % 3] : messages[i % 5];
    line += level.end;
    line += "\r\n";
    return line;
}

std::string EspLogStream(std::size_t lines) {
    std::string stream;
    stream.reserve(lines * 64);
    for (std::size_t i = 0; i < lines; ++i)
        stream += EspLogLine(i);
    return stream;
}

Feeder::Feeder(int master, std::string stream) : m_master(master), m_stream(std::move(stream)) {}

Feeder::Feeder(int master, std::size_t lines, std::size_t length) : m_master(master) {
    m_stream.reserve(lines * length);
    for (std::size_t i = 0; i < lines; ++i) {
        m_stream += LineText(i, length);
        m_stream += '\n';
    }
}

Feeder::~Feeder() {
    Join();
}

void Feeder::Start() {
    m_thread = std::thread(&Feeder::Run, this);
}

void Feeder::Join() {
    if (m_thread.joinable()) m_thread.join();
}

void Feeder::Run() {
    constexpr std::size_t kBlock = 64 * 1024;
    std::size_t done = 0;
    while (done < m_stream.size()) {
        const ssize_t n = ::write(m_master, m_stream.data() + done, std::min(kBlock, m_stream.size() - done));
        if (n > 0) {
            done += static_cast<std::size_t>(n);
        } else if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
            pollfd p{m_master, POLLOUT, 0};
            ::poll(&p, 1, 5); // a pty does not always wake a POLLOUT waiter
        } else {
            return;
        }
    }
}

} // namespace tamsel::bench
