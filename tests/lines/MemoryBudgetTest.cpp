// SPDX-License-Identifier: GPL-3.0-or-later
#include "lines/MemoryBudget.h"
#include "lines/LineStore.h"
#include "support/MemoryCgroup.h"
#include "support/TempFolder.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <new>
#include <optional>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace tamsel {
namespace {

// One fake machine: the files to put under a temporary root and the room expected from them. An
// empty `room` means that no limit applies, which is not the same as 0, where the limit is used
// up.
struct CgroupCase {
    const char* what;
    std::string self;                                       // /proc/self/cgroup
    // Paths have no leading slash: joined to the root with `/`, an absolute path would replace the
    // root and name the real file.
    std::vector<std::pair<std::string, std::string>> files; // path under root, contents
    std::optional<std::uint64_t> room;
};

TEST(MemoryBudget, RoomLeftByTheTightestCgroupOnTheWay) {
    // The first case counts inactive_file as free but not active_file: 1000 - 400 + 100 = 700,
    // where adding both would give 707.
    const std::string stat = "anon 1\ninactive_file 100\nactive_file 7\n";
    // In the v1 case total_inactive_file wins over inactive_file: 1000 - 900 + 60 = 160, not 150.
    // Usage above the limit (150 of 100) gives 0 instead of wrapping below zero. With several
    // limits the smallest room counts: 500 - 450 = 50 from the parent, and 200 from v2 against 900
    // from v1.
    const std::vector<CgroupCase> cases = {
        {"v2 limit, file cache counted as free",
         "0::/app\n",
         {{"sys/fs/cgroup/app/memory.max", "1000\n"},
          {"sys/fs/cgroup/app/memory.current", "400\n"},
          {"sys/fs/cgroup/app/memory.stat", stat}},
         700},
        {"v2 without a limit",
         "0::/app\n",
         {{"sys/fs/cgroup/app/memory.max", "max\n"}, {"sys/fs/cgroup/app/memory.current", "400\n"}},
         std::nullopt},
        {"v2 parent tighter than its child",
         "0::/user/app\n",
         {{"sys/fs/cgroup/user/app/memory.max", "max\n"},
          {"sys/fs/cgroup/user/app/memory.current", "10\n"},
          {"sys/fs/cgroup/user/memory.max", "500\n"},
          {"sys/fs/cgroup/user/memory.current", "450\n"}},
         50},
        {"v2 over its limit",
         "0::/app\n",
         {{"sys/fs/cgroup/app/memory.max", "100\n"}, {"sys/fs/cgroup/app/memory.current", "150\n"}},
         0},
        {"v1 memory among other controllers",
         "5:cpu,memory:/box\n1:pids:/\n",
         {{"sys/fs/cgroup/memory/box/memory.limit_in_bytes", "1000\n"},
          {"sys/fs/cgroup/memory/box/memory.usage_in_bytes", "900\n"},
          {"sys/fs/cgroup/memory/box/memory.stat", "inactive_file 50\ntotal_inactive_file 60\n"}},
         160},
        {"v1 unlimited",
         "4:memory:/box\n",
         {{"sys/fs/cgroup/memory/box/memory.limit_in_bytes", "9223372036854771712\n"},
          {"sys/fs/cgroup/memory/box/memory.usage_in_bytes", "900\n"}},
         std::nullopt},
        {"v1 and v2 both limit: the tighter",
         "4:memory:/box\n0::/app\n",
         {{"sys/fs/cgroup/memory/box/memory.limit_in_bytes", "1000\n"},
          {"sys/fs/cgroup/memory/box/memory.usage_in_bytes", "100\n"},
          {"sys/fs/cgroup/app/memory.max", "300\n"},
          {"sys/fs/cgroup/app/memory.current", "100\n"}},
         200},
        {"a cgroup's files unreadable", "0::/app\n", {}, std::nullopt},
        {"no cgroup at all", "", {}, std::nullopt},
    };
    for (const CgroupCase& c : cases) {
        // A new folder for each case, so that no file of an earlier row can add a limit to this
        // one.
        test::TempFolder root;
        const auto write = [&](const std::string& path, const std::string& text) {
            const auto file = root.path() / path;
            std::filesystem::create_directories(file.parent_path());
            std::ofstream(file) << text;
        };
        // An empty `self` leaves the file out altogether, so the last case tests a missing file
        // and not an empty one.
        if (!c.self.empty()) write("proc/self/cgroup", c.self);
        for (const auto& [path, text] : c.files)
            write(path, text);
        EXPECT_EQ(CgroupMemoryRoom(root.path().string() + "/"), c.room) << c.what;
    }
}

// The kernel ends a process that writes past its memory cgroup's limit: the store must refuse
// the growth first, with its text kept, and the process live on to report it.
TEST(MemoryBudget, StoreUnderARealCgroupLimitRefusesInsteadOfBeingKilled) {
#if defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the thread sanitizer's shadow memory is charged to the cgroup too";
#endif
    test::MemoryCgroup group;
    if (!group.Made()) GTEST_SKIP() << "this machine lets no test make a memory cgroup";
    constexpr std::size_t kHeadroom = 96 << 20;
    // The growth happens in a child, so a kill by the kernel ends the child alone and reaches the
    // test as a wait status.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        group.Join(kHeadroom);
        LineStore store;
        const std::string line(199, 'm');
        std::size_t before = 0;
        try {
            for (;;) {
                // Taken before each append, so after the throw it holds the size the store must
                // still have.
                before = store.ByteCount();
                store.AppendLine(line);
            }
        } catch (const std::bad_alloc&) {
        }
        // The failed delivery changed nothing, and most of the headroom holds text.
        const bool kept = store.ByteCount() == before && store.LineCount() * line.size() == before;
        // The exit code carries the verdict, since a failed EXPECT in the child would not count in
        // the parent. _exit also skips the exit handlers and buffered output inherited from the
        // parent. More than half of the headroom means at least 252923 lines of 199 bytes.
        _exit(kept && before > kHeadroom / 2 ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // Checked first because WEXITSTATUS has a meaning only for a process that exited by itself.
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

} // namespace
} // namespace tamsel
