// SPDX-License-Identifier: GPL-3.0-or-later
#include "link/PortDiscovery.h"

#include "link/ComError.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <dirent.h>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sys/stat.h>
#include <system_error>

namespace tamsel {

namespace {

bool LessIgnoringCase(const std::string& a, const std::string& b) {
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        return std::tolower(static_cast<unsigned char>(x)) < std::tolower(static_cast<unsigned char>(y));
    });
}

bool Exists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

// A serial-core port reports its UART type; 0 (PORT_UNKNOWN) means no UART is behind the entry,
// as with the many ttyS placeholders the 8250 driver registers.
bool HasNoUart(const std::string& entry) {
    std::ifstream typeFile(entry + "/type");
    int type = -1;
    return typeFile >> type && type == 0;
}

// One line of a sysfs attribute file, without its line end; empty when the file is missing.
std::string Attribute(const std::filesystem::path& file) {
    std::ifstream in(file);
    std::string value;
    std::getline(in, value);
    while (!value.empty() && std::isspace(static_cast<unsigned char>(value.back())))
        value.pop_back();
    return value;
}

std::string Join(std::initializer_list<std::string> parts) {
    std::string joined;
    for (const std::string& part : parts) {
        if (part.empty()) continue;
        if (!joined.empty()) joined += " \u00b7 ";
        joined += part;
    }
    return joined;
}

// The USB device a port belongs to: the port device itself (none), its interface (CDC ACM)
// or the interface's parent (usb-serial converters) is the one with a vendor id.
std::filesystem::path UsbDeviceOf(const std::filesystem::path& device) {
    std::filesystem::path at = device;
    for (int up = 0; up < 3 && at.has_relative_path(); ++up, at = at.parent_path())
        if (Exists(at / "idVendor")) return at;
    return {};
}

// Newer kernels put serial-core's own port and controller devices ("serial-base" bus, drivers
// "port" and "ctrl") between a UART's tty and the hardware; the hardware's driver is the one to name.
std::filesystem::path HardwareOf(std::filesystem::path device) {
    std::error_code error;
    while (device.has_relative_path() &&
           std::filesystem::read_symlink(device / "subsystem", error).filename() == "serial-base")
        device = device.parent_path();
    return device;
}

std::string DescribeUsb(const std::filesystem::path& usb) {
    std::string name =
        Join({Attribute(usb / "manufacturer"), Attribute(usb / "product"), Attribute(usb / "serial")});
    if (name.empty()) name = "USB " + Attribute(usb / "idVendor") + ":" + Attribute(usb / "idProduct");
    return name;
}

// The sysfs device behind a port; empty when sysRoot has none. A link such as
// /dev/serial/by-id/… names the port it points to (resolving it opens nothing).
std::filesystem::path DeviceOf(const std::string& devicePath, const std::string& sysRoot) {
    namespace fs = std::filesystem;
    std::error_code error;
    fs::path device = fs::canonical(fs::path(sysRoot) / fs::path(devicePath).filename() / "device", error);
    if (!error) return device;
    fs::path port = fs::canonical(devicePath, error);
    if (error) return {};
    device = fs::canonical(fs::path(sysRoot) / port.filename() / "device", error);
    return error ? fs::path() : device;
}

} // namespace

std::string PortIdentity(const std::string& devicePath, const std::string& sysRoot) {
    const std::filesystem::path device = DeviceOf(devicePath, sysRoot);
    const std::filesystem::path usb = device.empty() ? device : UsbDeviceOf(device);
    if (usb.empty()) return {};
    const std::string ids = "USB " + Attribute(usb / "idVendor") + ":" + Attribute(usb / "idProduct");
    if (std::string serial = Attribute(usb / "serial"); !serial.empty()) return ids + " serial " + serial;
    // The interface is the device itself (CDC ACM) or its parent (usb-serial converters).
    const std::filesystem::path interface = device.parent_path() == usb ? device : device.parent_path();
    return ids + " at " + interface.filename().string();
}

std::string DescribePort(const std::string& devicePath, const std::string& sysRoot) {
    namespace fs = std::filesystem;
    std::error_code error;
    const fs::path device = DeviceOf(devicePath, sysRoot);
    if (device.empty()) return {};
    if (const fs::path usb = UsbDeviceOf(device); !usb.empty()) return DescribeUsb(usb);
    const fs::path driver = fs::read_symlink(HardwareOf(device) / "driver", error);
    return error ? std::string() : driver.filename().string();
}

std::vector<std::string> ListSerialPorts(const std::string& sysRoot, const std::string& devRoot) {
    std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(sysRoot.c_str()), ::closedir);
    if (!dir) throw EComPort(ComOperation::ListPorts, errno);

    std::vector<std::string> ports;
    for (;;) {
        errno = 0;
        const dirent* e = ::readdir(dir.get());
        if (!e) {
            if (errno != 0) throw EComPort(ComOperation::ListPorts, errno);
            break;
        }
        const std::string name = e->d_name;
        if (name == "." || name == "..") continue;
        const std::string entry = sysRoot + "/" + name;
        if (!Exists(entry + "/device") || HasNoUart(entry)) continue;
        ports.push_back(devRoot + "/" + name);
    }
    std::stable_sort(ports.begin(), ports.end(), LessIgnoringCase);
    return ports;
}

} // namespace tamsel
