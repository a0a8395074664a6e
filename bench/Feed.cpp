#include "Feed.h"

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

Feeder::Feeder(int master, std::size_t lines, std::size_t length)
    : m_master(master), m_lines(lines), m_length(length) {}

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
    std::string block;
    std::size_t next = 0;
    while (next < m_lines) {
        block.clear();
        while (next < m_lines && block.size() < 64 * 1024) {
            block += LineText(next++, m_length);
            block += '\n';
        }
        std::size_t done = 0;
        while (done < block.size()) {
            const ssize_t n = ::write(m_master, block.data() + done, block.size() - done);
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
}

} // namespace tamsel::bench
