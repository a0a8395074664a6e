// SPDX-License-Identifier: GPL-3.0-or-later
#include "link/DeviceWatch.h"

#include "link/ComError.h"
#include "link/PortDiscovery.h"

#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>
#include <utility>

namespace tamsel {

DeviceWatch::DeviceWatch(std::string identity, std::string oldPath, Place place,
                         std::function<void(const std::string& path)> found)
    : m_identity(std::move(identity)), m_oldPath(std::move(oldPath)), m_place(std::move(place)),
      m_found(std::move(found)) {
    m_notifyFd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    m_wakeFd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    // udev makes the node, then sets its group and mode (IN_ATTRIB), then adds the links.
    constexpr std::uint32_t kEvents = IN_CREATE | IN_ATTRIB | IN_MOVED_TO;
    if (m_notifyFd < 0 || m_wakeFd < 0 ||
        ::inotify_add_watch(m_notifyFd, m_place.devRoot.c_str(), kEvents) < 0) {
        m_error = errno;
        return;
    }
    // A port named by a link elsewhere (a pty, /dev/serial/by-id/…) comes back in its folder.
    const std::string folder = std::filesystem::path(m_oldPath).parent_path().string();
    if (m_identity.empty() && !folder.empty()) ::inotify_add_watch(m_notifyFd, folder.c_str(), kEvents);
    m_thread = std::thread([this] { Run(); });
}

void DeviceWatch::Stop() {
    if (m_thread.joinable()) {
        const std::uint64_t one = 1;
        [[maybe_unused]] ssize_t n = ::write(m_wakeFd, &one, sizeof one);
        m_thread.join();
    }
    for (int* fd : {&m_notifyFd, &m_wakeFd})
        if (*fd >= 0) ::close(std::exchange(*fd, -1));
}

std::string DeviceWatch::Look() const {
    if (m_identity.empty()) return ::access(m_oldPath.c_str(), F_OK) == 0 ? m_oldPath : std::string();
    try {
        for (const std::string& port : ListSerialPorts(m_place.sysRoot, m_place.devRoot))
            if (PortIdentity(port, m_place.sysRoot) == m_identity && ::access(port.c_str(), F_OK) == 0)
                return port;
    } catch (const EComPort&) { // the list cannot be read now: look again at the next change
    }
    return {};
}

void DeviceWatch::Run() {
    ::pthread_setname_np(::pthread_self(), kThreadName);
    // It may be back already, before the watch began.
    if (std::string path = Look(); !path.empty()) m_found(path);
    for (;;) {
        pollfd fds[2] = {{m_notifyFd, POLLIN, 0}, {m_wakeFd, POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            return;
        }
        if (fds[1].revents) return;
        alignas(inotify_event) char events[4096];
        while (::read(m_notifyFd, events, sizeof events) > 0) {
        }
        if (std::string path = Look(); !path.empty()) m_found(path);
    }
}

} // namespace tamsel
