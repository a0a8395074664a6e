// SPDX-License-Identifier: GPL-3.0-or-later
// Store benchmark: typing, Enter, Backspace and paste in the middle of 10 million 32-byte lines
// (31 bytes and the line break, as received), the first edit after jumping far, and the receive
// road's append rate against the two plain arrays the store appended to before, in the same run.
//
//   bench/run                        (runs it after the receive benchmark)
//   build/bench/store_bench [--lines N] [--quick]     (--quick: 1 million lines)
#include "ProcStats.h"
#include "lines/LineStore.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

using namespace tamsel;
using tamsel::bench::ResidentBytes;

namespace {

// In milliseconds, the unit Spread carries. Row holds the worst run against it, not the median, so
// a single slow edit turns the row to NO.
constexpr double kFrameMs = 16.0;

using Clock = std::chrono::steady_clock;
// Fractional milliseconds, so edits lasting well under one still count; the steady clock never
// steps back when the system time is set.
double MsSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Lines like "t=0001234 v=+23.517 adc=0457 ok": 31 bytes.
struct Lines {
    // Sized up front, with each line written to its own 31-byte slot and no line breaks stored:
    // line i starts at byte i * 31.
    explicit Lines(std::size_t count) : text(count * 31, ' ') {
        // A fixed seed and wrapping 32-bit arithmetic give the same lines in every run, so timings
        // compare over equal text.
        std::uint32_t seed = 1;
        for (std::size_t i = 0; i < count; ++i) {
            seed = seed * 1664525u + 1013904223u;
            char line[40];
            // The remainders keep each number within its printed width, which is what holds every
            // line at exactly 31 bytes; size() and operator[] depend on that.
            std::snprintf(line, sizeof line, "t=%07zu v=+%02u.%03u adc=%04u ok", i % 10000000,
                          (seed >> 8) % 100, (seed >> 12) % 1000, (seed >> 20) % 4096);
            // Copies 31 bytes and leaves out snprintf's terminating zero, which would otherwise
            // land in the next line's slot.
            std::memcpy(text.data() + i * 31, line, 31);
        }
    }
    std::size_t size() const { return text.size() / 31; }
    // A view into text, valid only while this Lines lives and text is unchanged.
    std::string_view operator[](std::size_t i) const { return {text.data() + i * 31, 31}; }
    std::string text;
};

// The store's receive road before edits went anywhere: one array of starts, one of bytes,
// reached through the same virtual call as the store.
struct PlainArrays final : LinePane {
    std::size_t LineCount() const override { return starts.size(); }
    void ExtendLastLine(std::string_view run) override { bytes.Append(run.data(), run.size()); }
    void AppendLine(std::string_view line) override {
        // The start is taken before the bytes go in, so it is the offset of the new line's first
        // byte. ExtendLastLine therefore has no start to update.
        starts.push_back(bytes.size());
        bytes.Append(line.data(), line.size());
    }
    void Clear() override {
        bytes.Clear();
        starts.Clear();
    }
    // An edit in the middle there: every later byte and line start moves.
    void InsertByte(std::size_t line, std::size_t col) {
        const std::size_t at = starts[line] + col;
        bytes.Resize(bytes.size() + 1);
        std::memmove(bytes.data() + at + 1, bytes.data() + at, bytes.size() - 1 - at);
        bytes[at] = 'x';
        for (std::size_t i = line + 1; i < starts.size(); ++i)
            ++starts[i];
    }
    MappedArray<char> bytes;
    MappedArray<std::uint64_t> starts;
};

// Kept out of line so both stores are timed through the same loop and the same call on LinePane,
// not a copy specialised at the call site. The index wraps, so from + count may pass the end of
// lines, but lines must not be empty.
[[gnu::noinline]] double AppendMs(LinePane& store, const Lines& lines, std::size_t from, std::size_t count) {
    const auto start = Clock::now();
    for (std::size_t i = from; i < from + count; ++i)
        store.AppendLine(lines[i % lines.size()]);
    return MsSince(start);
}

struct Spread {
    double median = 0, worst = 0;
};
// Takes its own copy to sort, and needs at least one time. With an even number of runs the median
// is the upper of the two middle ones: index 500 of 1000.
Spread SpreadOf(std::vector<double> ms) {
    std::sort(ms.begin(), ms.end());
    return {ms[ms.size() / 2], ms.back()};
}

// The figures arrive in milliseconds and are multiplied by 1000 only for printing; the frame check
// uses them as they are.
void Row(const char* what, Spread us) {
    std::printf("| %s | %.2f | %.1f | %s |\n", what, us.median * 1000, us.worst * 1000,
                us.worst <= kFrameMs ? "yes" : "NO");
}

// Times `edit` `runs` times; `undo` (untimed) puts the text back between runs when given.
template <class Edit, class Undo> Spread Time(int runs, Edit edit, Undo undo) {
    std::vector<double> ms;
    for (int i = 0; i < runs; ++i) {
        const auto start = Clock::now();
        edit(i);
        // The clock is read before undo runs, which keeps undo out of the figure.
        ms.push_back(MsSince(start));
        undo(i);
    }
    return SpreadOf(ms);
}

void AppendTable(const Lines& lines, LineStore& store) {
    std::printf("| receive road | Mlines/s (best of 5) | x before |\n|---|---|---|\n");
    double before = 1e9, now = 1e9;
    for (int round = 0; round < 5; ++round) {
        // Alternating which goes first, so neither always meets a freshly released heap.
        auto plainRun = [&] {
            // Local to the call, so its arrays are gone before the store's next turn.
            PlainArrays plain;
            before = std::min(before, AppendMs(plain, lines, 0, lines.size()));
        };
        if (round % 2) plainRun();
        store.Clear();
        // Read after Clear and again straight after the append. Round 4, the one printed, is even,
        // so the plain arrays are filled only after the second reading and stay out of the memory
        // figure.
        const long resident = ResidentBytes();
        now = std::min(now, AppendMs(store, lines, 0, lines.size()));
        const long used = ResidentBytes() - resident;
        if (round % 2 == 0) plainRun();
        if (round == 4)
            std::printf(
                "| before: two plain arrays | %.1f | 1.00 |\n| now: LineStore::AppendLine | %.1f | %.2f |\n",
                lines.size() / before / 1e3, lines.size() / now / 1e3, before / now);
        if (round == 4)
            std::printf("\nResident memory: %.1f B/line (%zu bytes a line stored)\n\n",
                        static_cast<double>(used) / static_cast<double>(lines.size()), lines[0].size());
    }
}

void EditTable(const Lines& lines, LineStore& store) {
    // Works on the lines AppendTable's last round left in the store.
    const std::size_t n = store.LineCount(), mid = n / 2;
    std::printf("| edit at line %zu of %zu | median us | worst us | within a frame |\n|---|---|---|---|\n",
                mid, n);
    store.Insert({mid, 3}, "j"); // the jump there is timed on its own below

    Row("typed byte", Time(
                          1000,
                          [&](int i) {
                              // Each byte goes right after the one before, at columns 4 to 1003,
                              // and stays there for the Backspace row.
                              store.Insert({mid, 4 + static_cast<std::size_t>(i)}, "k");
                          },
                          [](int) {}));
    Row("Backspace (a byte)", Time(
                                  1000,
                                  [&](int i) {
                                      // Takes back exactly the bytes typed above, last first: run
                                      // 0 erases column 1003, run 999 column 4.
                                      store.Erase({mid, 1003 - static_cast<std::size_t>(i)},
                                                  {mid, 1004 - static_cast<std::size_t>(i)});
                                  },
                                  [](int) {}));
    Row("Enter", Time(
                     1000,
                     [&](int) {
                         store.Insert({mid, 10}, "\n");
                     },
                     [&](int) {
                         // From the split to the start of the next line lies only the new line
                         // break, so this joins the halves again.
                         store.Erase({mid, 10}, {mid + 1, 0});
                     }));
    Row("Backspace joining two lines", Time(
                                           1000,
                                           [&](int) {
                                               store.Erase({mid, 10}, {mid + 1, 0});
                                           },
                                           [&](int) {
                                               store.Insert({mid, 10}, "\n");
                                           }));
    std::string paste;
    std::size_t pasted = 0;
    // Each line adds 32 bytes with its break, so 64 KiB takes 2048 lines, and pasted ends at 2048.
    // The tail of line mid then sits at the start of line mid + 2048, which is where undo's erase
    // ends.
    for (; paste.size() < 64 * 1024; ++pasted)
        paste.append(lines[pasted]).append("\n");
    Row("paste of 64 KiB of lines", Time(
                                        20,
                                        [&](int) {
                                            store.Insert({mid, 5}, paste);
                                        },
                                        [&](int) {
                                            store.Erase({mid, 5}, {mid + pasted, 0});
                                        }));
    Row("typed byte, each on the next line (Down, key)",
        Time(
            1000,
            [&](int i) {
                // No undo: the runs walk down from mid + 1 to mid + 1000, one line at a time.
                store.Insert({mid + 1 + static_cast<std::size_t>(i), 2}, "d");
            },
            [](int) {}));
    Row("typed byte, each on the line before (Up, key)",
        Time(
            1000,
            [&](int i) {
                // Starts at mid + 999, beside the line the previous row ended on, so no long jump
                // falls into the first run.
                store.Insert({mid + 999 - static_cast<std::size_t>(i), 2}, "u");
            },
            [](int) {}));
    Row("Delete joining the next line", Time(
                                            1000,
                                            [&](int) {
                                                store.Erase({mid, store.LineLength(mid)}, {mid + 1, 0});
                                            },
                                            [&](int) {
                                                store.Insert({mid, store.LineLength(mid)}, "\n");
                                            }));
}

// The first edit far from the last one copies the lines in between once.
void JumpTable(const Lines& lines, LineStore& store) {
    const std::size_t n = store.LineCount(), mid = n / 2;
    std::printf("\n| first edit after a jump | ms | MB between | ms per 100 MB |\n|---|---|---|---|\n");
    std::size_t from = n - 1;
    auto jump = [&](const char* what, std::size_t line) {
        store.Clear(); // each jump starts from a store as received
        AppendMs(store, lines, 0, lines.size());
        // Untimed: it puts the last edit at the line the jump starts from, so the next insert pays
        // for the distance alone.
        store.Insert({from, 3}, "j");
        const auto start = Clock::now();
        store.Insert({line, 3}, "j");
        const double ms = MsSince(start);
        // The smaller line is subtracted from the larger because the indexes are unsigned. End to
        // middle of 10 million lines is 4,999,999 lines of 31 bytes, about 155 MB. The two lines
        // must differ, as mb divides below.
        const double mb =
            static_cast<double>(line > from ? line - from : from - line) * lines[0].size() / 1e6;
        std::printf("| %s | %.1f | %.0f | %.1f |\n", what, ms, mb, ms / mb * 100);
        // The next jump starts where this one ended, so the calls below must stay in the order
        // their labels tell.
        from = line;
    };
    jump("end to the middle", mid);
    jump("middle to line 1000", 1000);
    jump("line 1000 to the end", n - 1);
    jump("end to line 1000", 1000);
    store.Clear();
    const long resident = ResidentBytes();
    AppendMs(store, lines, 0, lines.size());
    // Five edits in one filling, with no Clear between, so the reading includes whatever the jumps
    // leave behind.
    for (std::size_t line : {mid, std::size_t{1000}, n - 1, mid, std::size_t{1000}})
        store.Insert({line, 3}, "j");
    std::printf("\nResident memory after these jumps: %.1f B/line\n",
                static_cast<double>(ResidentBytes() - resident) / static_cast<double>(n));
}

} // namespace

int main(int argc, char** argv) {
    std::size_t count = 10000000;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--quick") == 0) count = 1000000;
        // The last option given wins: --quick after --lines sets one million again. A value that
        // is not a number makes stoul throw, which ends the program.
        if (std::strcmp(argv[i], "--lines") == 0 && i + 1 < argc) count = std::stoul(argv[i + 1]);
    }
    const Lines lines(count);

    std::printf("Line store: %zu lines of %zu bytes (%.0f MB stored)\n\n", count, lines[0].size(),
                static_cast<double>(lines.text.size()) / 1e6);
    LineStore store;
    AppendTable(lines, store);
    EditTable(lines, store);
    JumpTable(lines, store);

    // No Clear first: this tenth goes on top of the full, edited store JumpTable leaves.
    const double before = AppendMs(store, lines, 0, count / 10);
    std::printf("\nReceiving with the edit line in the middle: %.1f Mlines/s\n", count / 10 / before / 1e3);

    PlainArrays plain;
    AppendMs(plain, lines, 0, count);
    // Five runs are enough for a slow edit: at 10 million lines each moves about 155 MB of text
    // and raises some 5 million starts. Nothing is undone, as five more bytes hardly change that.
    const Spread old = Time(
        5, [&](int i) { plain.InsertByte(count / 2, static_cast<std::size_t>(i)); }, [](int) {});
    std::printf("Before, a typed byte at the middle moved every later byte and line start: median %.1f ms, "
                "worst %.1f ms\n",
                old.median, old.worst);
}
