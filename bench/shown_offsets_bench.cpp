// SPDX-License-Identifier: GPL-3.0-or-later
// Accessible offsets in the UTF-8 + colours view: what a screen reader's question about a few
// characters costs in a pane of ten lines and in one of ten million (the coloured ESP-IDF-like
// log), the one-time cost of the marks on the first question far down, a frame's new lines,
// and the marks' memory per line. The Latin-1 view's questions, by line starts alone, beside.
//
//   build/bench/shown_offsets_bench [--lines N] [--quick]     (--quick: 1 million lines)
#include "Args.h"
#include "Feed.h"
#include "Median.h"
#include "lines/LineStore.h"
#include "pane/ShownOffsets.h"

#include <chrono>
#include <cstdio>
#include <random>

using namespace tamsel;
using namespace tamsel::bench;

namespace {

constexpr CellRule kUtf8Colours{true, true};

using Clock = std::chrono::steady_clock;
double UsSince(Clock::time_point start) {
    return std::chrono::duration<double, std::micro>(Clock::now() - start).count();
}

void FillLog(LineStore& store, std::size_t from, std::size_t to) {
    for (std::size_t i = from; i < to; ++i)
        store.AppendLine(EspLogLine(i));
}

// One question as a screen reader asks it: a random offset to a position and the position of a
// few characters on back to an offset. Median µs over many.
double QuestionUs(const LineStore& store, ShownOffsets& offsets, CellRule rule) {
    std::mt19937_64 random(5);
    const std::uint64_t count = offsets.CharacterCount(store, rule);
    std::vector<double> times;
    std::uint64_t sink = 0;
    for (int i = 0; i < 2000; ++i) {
        const std::uint64_t at = random() % count;
        const auto start = Clock::now();
        LineStore::Pos pos = offsets.PosOf(store, rule, at);
        pos.col = std::min(pos.col + 8, store.LineLength(pos.line));
        sink += offsets.OffsetOf(store, rule, pos);
        times.push_back(UsSince(start));
    }
    if (sink == 0) std::printf("(never)\n");
    return Median(times);
}

} // namespace

int main(int argc, char** argv) {
    const auto big = static_cast<std::size_t>(
        Arg(argc, argv, "--lines", HasFlag(argc, argv, "--quick") ? 1'000'000 : 10'000'000));
    LineStore small, large;
    FillLog(small, 0, 10);
    FillLog(large, 0, big);
    ShownOffsets smallOffsets, largeOffsets, smallPlain, plain;

    const auto first = Clock::now();
    largeOffsets.CharacterCount(large, kUtf8Colours);
    const double firstMs = UsSince(first) / 1000;
    const double smallUs = QuestionUs(small, smallOffsets, kUtf8Colours);
    const double largeUs = QuestionUs(large, largeOffsets, kUtf8Colours);
    const double smallPlainUs = QuestionUs(small, smallPlain, {});
    const double plainUs = QuestionUs(large, plain, {});
    // A display frame's worth of new lines (100 lines/s paced: 2 a frame; a flood: 1000), then
    // the count the change notice needs.
    FillLog(large, big, big + 1000);
    const auto frame = Clock::now();
    largeOffsets.CharacterCount(large, kUtf8Colours);
    const double frameUs = UsSince(frame);

    const double marks = static_cast<double>(big / ShownOffsets::kSpacing + 1) * sizeof(std::uint64_t);
    std::printf("| accessible offsets, UTF-8 + colours | 10 lines | %zu lines | ratio |\n|---|---|---|---|\n",
                big);
    std::printf("| a question (offset to position and back), median µs | %.2f | %.2f | %.2f |\n", smallUs,
                largeUs, largeUs / smallUs);
    std::printf("| the same question in the Latin-1 view, median µs | %.2f | %.2f | %.2f |\n", smallPlainUs,
                plainUs, plainUs / smallPlainUs);
    std::printf("| first question after switching view or a client starting, ms | | %.0f | |\n", firstMs);
    std::printf("| count after 1000 new lines, µs | | %.0f | |\n", frameUs);
    std::printf("| marks' memory, bytes per line | | %.3f | |\n", marks / static_cast<double>(big));
    return 0;
}
