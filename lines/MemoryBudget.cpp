// SPDX-License-Identifier: GPL-3.0-or-later
#include "lines/MemoryBudget.h"

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string_view>

namespace tamsel {

namespace {

// Where a hierarchy keeps its files, and what they are called there.
struct Hierarchy {
    std::string mount; // under root
    const char* limit;
    const char* usage;
    const char* inactiveFile; // key in memory.stat
};

const Hierarchy kV2{"sys/fs/cgroup", "memory.max", "memory.current", "inactive_file"};
const Hierarchy kV1{"sys/fs/cgroup/memory", "memory.limit_in_bytes", "memory.usage_in_bytes",
                    "total_inactive_file"};

// v1 reports "no limit" as a huge page-rounded number, v2 as "max".
constexpr std::uint64_t kNoLimit = std::uint64_t{1} << 62;

std::optional<std::uint64_t> ReadNumber(const std::string& path) {
    std::ifstream in(path);
    std::uint64_t value = 0;
    if (!(in >> value)) return std::nullopt;
    return value;
}

std::uint64_t StatValue(const std::string& path, std::string_view key) {
    std::ifstream in(path);
    std::string name;
    std::uint64_t value = 0;
    while (in >> name >> value)
        if (name == key) return value;
    return 0;
}

// The least room over `path` and its ancestors in one hierarchy.
std::optional<std::uint64_t> RoomAlong(const std::string& root, const Hierarchy& h, std::string path) {
    std::optional<std::uint64_t> room;
    while (true) {
        const std::string dir = root + h.mount + path + (path.empty() || path.back() == '/' ? "" : "/");
        const auto limit = ReadNumber(dir + h.limit); // "max" reads as nothing
        const auto usage = ReadNumber(dir + h.usage);
        if (limit && usage && *limit < kNoLimit) {
            const std::uint64_t used =
                *usage - std::min(*usage, StatValue(dir + "memory.stat", h.inactiveFile));
            const std::uint64_t left = *limit > used ? *limit - used : 0;
            room = std::min(room.value_or(left), left);
        }
        if (path.empty() || path == "/") return room;
        path.erase(path.find_last_of('/'));
    }
}

} // namespace

std::optional<std::uint64_t> CgroupMemoryRoom(const std::string& root) {
    std::ifstream in(root + "proc/self/cgroup");
    std::string line;
    std::optional<std::uint64_t> room;
    while (std::getline(in, line)) {
        // "hierarchy-id:controllers:path"; v2's line is "0::path".
        const auto first = line.find(':'), second = line.find(':', first + 1);
        if (first == std::string::npos || second == std::string::npos) continue;
        const std::string controllers = line.substr(first + 1, second - first - 1);
        const std::string path = line.substr(second + 1);
        const bool v1Memory = ("," + controllers + ",").find(",memory,") != std::string::npos;
        if (!v1Memory && !(controllers.empty() && line.compare(0, first, "0") == 0)) continue;
        if (const auto r = RoomAlong(root, v1Memory ? kV1 : kV2, path))
            room = std::min(room.value_or(*r), *r);
    }
    return room;
}

} // namespace tamsel
