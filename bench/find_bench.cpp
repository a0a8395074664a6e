// SPDX-License-Identifier: GPL-3.0-or-later
// Find benchmark: a search that finds nothing in 3.1 million 32-byte lines (100 MB as received,
// 97 MB stored without the line breaks) of sensor-like text, against the 100 ms goal, and against one memchr
// pass over the same bytes in the same run (the machine's memory speed).
//
//   bench/run                       (runs it after the receive benchmark)
//   build/bench/find_bench [--lines N]
#include "find/Find.h"
#include "lines/LineStore.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>

using namespace tamsel;

namespace {

constexpr double kGoalMs = 100.0;
constexpr int kRuns = 5; // best of

// Lines like "t=0001234 v=+23.517 adc=0457 ok": 31 bytes and the line break.
void Fill(LineStore& store, std::size_t lines) {
    char line[64];
    std::uint32_t seed = 1;
    for (std::size_t i = 0; i < lines; ++i) {
        seed = seed * 1664525u + 1013904223u;
        std::snprintf(line, sizeof line, "t=%07zu v=+%02u.%03u adc=%04u ok", i % 10000000, (seed >> 8) % 100,
                      (seed >> 12) % 1000, (seed >> 20) % 4096);
        store.AppendLine(line);
    }
}

template <class F> double BestMs(F&& run) {
    double best = 1e9;
    for (int i = 0; i < kRuns; ++i) {
        const auto start = std::chrono::steady_clock::now();
        run();
        const std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - start;
        best = std::min(best, took.count());
    }
    return best;
}

} // namespace

int main(int argc, char** argv) {
    std::size_t lines = 3125000; // 100 MB as received, line breaks included
    for (int i = 1; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], "--lines") == 0) lines = std::stoul(argv[i + 1]);

    LineStore store;
    Fill(store, lines);
    const double mb = static_cast<double>(store.ByteCount()) / 1e6;

    const std::string_view all(store.Line(0).data(), store.ByteCount());
    const void* volatile sink = nullptr;
    const double memchrMs = BestMs([&] { sink = std::memchr(all.data(), '#', all.size()); });
    (void)sink;

    std::printf("Find over %zu lines, %.1f MB stored; memchr over the same bytes: %.1f ms\n\n", lines, mb,
                memchrMs);
    std::printf("| search | needle | ms (best of %d) | MB/s | goal ms | within goal | x memchr |\n", kRuns);
    std::printf("|---|---|---|---|---|---|---|\n");
    struct Row {
        const char* name;
        const char* needle;
        bool ignoreCase;
        bool backward;
    } rows[] = {
        {"case-sensitive, forward", "ERROR 42", false, false},
        {"case-insensitive, forward", "error 42", true, false},
        {"case-insensitive, backward", "error 42", true, true},
        {"case-insensitive, common letters", "adc=9999 ok", true, false},
    };
    bool allFound = false;
    for (const Row& row : rows) {
        bool found = false;
        const double ms = BestMs([&] {
            Find find(row.needle, row.ignoreCase, row.backward, {});
            found = find.Run(store) == Find::Status::Found;
        });
        allFound = allFound || found;
        std::printf("| %s | `%s` | %.1f | %.0f | %.0f | %s | %.1f |\n", row.name, row.needle, ms,
                    mb / ms * 1e3, kGoalMs, ms <= kGoalMs ? "yes" : "NO", ms / memchrMs);
    }
    if (allFound) std::printf("\nA needle was found: the table does not show a search through everything.\n");
    return 0;
}
