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
Feeder::Feeder(int master, std::size_t lines, std::size_t length) : m_master(master) {
    m_stream.reserve(lines * length);
    for (std::size_t i = 0; i < lines; ++i) {
        m_stream += LineText(i, length);
        m_stream += '\n';
    }
}

Feeder::Feeder(int master, std::string stream) : m_master(master), m_stream(std::move(stream)) {}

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
