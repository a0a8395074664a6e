#include "PortDiscovery.h"

#include "ComError.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <dirent.h>
#include <fstream>
#include <memory>
#include <sys/stat.h>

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

} // namespace

void SortPortNames(std::vector<std::string>& names) {
    std::stable_sort(names.begin(), names.end(), LessIgnoringCase);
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
    SortPortNames(ports);
    return ports;
}

} // namespace tamsel
