// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <functional>
#include <string>
#include <thread>

namespace tamsel {

// Waits for an unplugged port's device to come back. From a thread of its own it sleeps until
// something is created in, or changes the permissions of an entry of, the device folder
// (inotify: no wake-ups while nothing happens), then looks for the device: the port whose
// PortIdentity is `identity`, under any name; without an identity (not a USB device), the old
// path itself. Each time it finds it, `found` runs on the watch thread with its path; the
// watch goes on until Stop() (also run by the destructor).
class DeviceWatch {
public:
    struct Place {
        std::string sysRoot = "/sys/class/tty";
        std::string devRoot = "/dev";
    };

    DeviceWatch(std::string identity, std::string oldPath, Place place,
                std::function<void(const std::string& path)> found);
    ~DeviceWatch() { Stop(); }
    DeviceWatch(const DeviceWatch&) = delete;
    DeviceWatch& operator=(const DeviceWatch&) = delete;

    // Fails with the errno when inotify cannot watch the device folder; 0 while it watches.
    int Error() const { return m_error; }
    void Stop();

    static constexpr const char* kThreadName = "tamsel replug";

private:
    void Run();
    std::string Look() const;

    std::string m_identity, m_oldPath;
    Place m_place;
    std::function<void(const std::string&)> m_found;
    int m_notifyFd = -1, m_wakeFd = -1;
    int m_error = 0;
    std::thread m_thread;
};

} // namespace tamsel
