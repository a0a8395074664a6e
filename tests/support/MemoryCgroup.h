// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace tamsel::test {

// A memory cgroup of its own (v2 under this process's cgroup where that delegates the memory
// controller, else v1), removed with this object once empty. Needs a machine that allows it (root,
// a writable cgroup file system): Made() says.
class MemoryCgroup {
public:
    MemoryCgroup() {
        const std::string name = "tamsel-memory-" + std::to_string(::getpid());
        std::ifstream self("/proc/self/cgroup");
        for (std::string line; std::getline(self, line);)
            if (line.rfind("0::", 0) == 0)
                TryMake("/sys/fs/cgroup" + line.substr(3) + "/" + name, "memory.max");
        if (m_dir.empty()) TryMake("/sys/fs/cgroup/memory/" + name, "memory.limit_in_bytes");
    }
    ~MemoryCgroup() {
        if (!m_dir.empty()) ::rmdir(m_dir.c_str());
    }
    MemoryCgroup(const MemoryCgroup&) = delete;
    MemoryCgroup& operator=(const MemoryCgroup&) = delete;
    bool Made() const { return !m_dir.empty(); }

    // Moves the calling process into the group, and limits the group to what it uses now plus
    // `headroom`; returns the headroom.
    std::uint64_t Join(std::size_t headroom) const {
        Write("cgroup.procs", "0");
        std::uint64_t used = 0;
        std::ifstream(m_dir + "/" +
                      (m_limitFile == "memory.max" ? "memory.current" : "memory.usage_in_bytes")) >>
            used;
        Write(m_limitFile, std::to_string(used + headroom));
        return headroom;
    }

private:
    void TryMake(const std::string& dir, const std::string& limitFile) {
        if (::mkdir(dir.c_str(), 0755) != 0) return;
        if (::access((dir + "/" + limitFile).c_str(), W_OK) != 0) {
            ::rmdir(dir.c_str());
            return;
        }
        m_dir = dir;
        m_limitFile = limitFile;
    }
    void Write(const std::string& file, const std::string& value) const {
        std::ofstream out(m_dir + "/" + file);
        out << value;
        out.flush();
        if (!out) std::fprintf(stderr, "could not write %s/%s\n", m_dir.c_str(), file.c_str());
    }

    std::string m_dir, m_limitFile;
};

} // namespace tamsel::test
