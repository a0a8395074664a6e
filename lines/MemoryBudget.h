// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace tamsel {

// How much more memory this process may use before a memory control group's limit (a systemd
// scope with MemoryMax=, a container) makes the kernel end it: the least room left over this
// process's memory cgroup and its ancestors, cgroup v2 or v1, counting file cache that can be
// given back as free. Nothing when no cgroup limits memory or none can be read. `root` is the
// file system's root, for tests.
std::optional<std::uint64_t> CgroupMemoryRoom(const std::string& root = "/");

} // namespace tamsel
