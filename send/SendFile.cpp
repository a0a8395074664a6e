// SPDX-License-Identifier: GPL-3.0-or-later
#include "send/SendFile.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace tamsel {

namespace {

// Reads a whole regular file into memory for a send, or throws one sentence naming the file.
// ReadFileToSend opens first and then checks the open descriptor, so the checks and the read
// concern the same file even if the path is changed meanwhile. Failures end in Refuse, directly or
// through Failed, and the Fd object closes the descriptor on each way out.
[[noreturn]] void Refuse(const std::string& path, const std::string& why) {
    throw std::runtime_error("Could not send " + path + ": " + why);
}

[[noreturn]] void Failed(const std::string& path, int error) {
    if (error == ENOENT) Refuse(path, "there is no such file");
    Refuse(path, std::string(std::strerror(error)) + " (error " + std::to_string(error) + ")");
}

// Owns one descriptor. Copying is deleted because two owners would close the same number twice; a
// negative one, from a failed open, is not closed.
class Fd {
public:
    explicit Fd(int fd) : m_fd(fd) {}
    ~Fd() {
        if (m_fd >= 0) ::close(m_fd);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return m_fd; }

private:
    int m_fd;
};

} // namespace

std::string ReadFileToSend(const std::string& path) {
    // O_NONBLOCK: opening a FIFO would otherwise wait for a writer.
    const Fd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    if (fd.get() < 0) {
        if (errno == EISDIR) Refuse(path, "it is a folder, not a file");
        Failed(path, errno);
    }
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) Failed(path, errno);
    if (S_ISDIR(st.st_mode)) Refuse(path, "it is a folder, not a file");
    if (S_ISFIFO(st.st_mode)) Refuse(path, "it is a FIFO (a pipe), whose end can't be known");
    if (!S_ISREG(st.st_mode)) Refuse(path, "it is not a regular file");
    if (static_cast<std::size_t>(st.st_size) > kSendFileLimit)
        Refuse(path, "it is larger than " + std::to_string(kSendFileLimit >> 20) + " MiB");
    // The size is fixed here, so bytes appended to the file afterwards are not sent.
    std::string bytes(static_cast<std::size_t>(st.st_size), '\0');
    std::size_t got = 0;
    while (got < bytes.size()) {
        const ssize_t n = ::read(fd.get(), bytes.data() + got, bytes.size() - got);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) Failed(path, errno);
        if (n == 0) break; // the file shrank meanwhile: send what it holds
        got += static_cast<std::size_t>(n);
    }
    // Cuts off the zero bytes that were never filled when the file ended early.
    bytes.resize(got);
    return bytes;
}

} // namespace tamsel
