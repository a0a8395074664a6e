// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>
#include <vector>

namespace tamsel {

// The serial ports the system knows, as device paths under devRoot, sorted by case-insensitive
// text comparison (so COM10 comes before COM2).
// A port is an entry of sysRoot with a `device` link; serial-core UARTs whose `type` is 0
// have no UART behind them and are skipped. No device is opened to find out.
// Raises EComPort "Registry error" with the errno when sysRoot cannot be read.
std::vector<std::string> ListSerialPorts(const std::string& sysRoot = "/sys/class/tty",
                                         const std::string& devRoot = "/dev");

// Names the device behind a port so that adapters can be told apart, from sysfs attributes only
// (no device is opened): for a USB port its manufacturer, product and serial number joined by
// " · " (those it has; the vendor:product ids when it has none), for other ports the name of their
// driver. A link to a port (/dev/serial/by-id/…) is named as the port. Empty when sysRoot knows
// nothing about the port.
std::string DescribePort(const std::string& devicePath, const std::string& sysRoot = "/sys/class/tty");

// What tells a port's device apart from every other, so that it can be found again under another
// name after it was unplugged: a USB device's vendor:product and serial number, or without a
// serial number its vendor:product and the USB path and interface it sits on. Empty for ports
// that are not USB (they do not come and go) and when sysRoot knows nothing about the port.
std::string PortIdentity(const std::string& devicePath, const std::string& sysRoot = "/sys/class/tty");

} // namespace tamsel
