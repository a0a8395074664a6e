#pragma once

#include <string>
#include <vector>

namespace tamsel {

// Sorts port names by case-insensitive text comparison (so COM10 comes before COM2).
void SortPortNames(std::vector<std::string>& names);

// The serial ports the system knows, as device paths under devRoot, sorted as above.
// A port is an entry of sysRoot with a `device` link; serial-core UARTs whose `type` is 0
// have no UART behind them and are skipped. No device is opened to find out.
// Raises EComPort "Registry error" with the errno when sysRoot cannot be read.
std::vector<std::string> ListSerialPorts(const std::string& sysRoot = "/sys/class/tty",
                                         const std::string& devRoot = "/dev");

} // namespace tamsel
