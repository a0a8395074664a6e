// SPDX-License-Identifier: GPL-3.0-or-later
#include "link/InputQueue.h"

#include <gtest/gtest.h>
#include <random>
#include <string>

namespace tamsel {
namespace {

using Time = InputQueue::Time;

Time At(int ms) {
    return Time{} + std::chrono::milliseconds(ms);
}

// Writes as much of `text` as the free span takes; returns how much that was.
std::size_t Write(InputQueue& queue, std::string_view text, Time arrival) {
    const std::span<char> room = queue.FreeSpan();
    const std::size_t n = std::min(room.size(), text.size());
    std::copy_n(text.data(), n, room.data());
    queue.Commit(n, arrival);
    return n;
}

std::string Take(InputQueue& queue, std::size_t count, Time* arrival = nullptr) {
    const InputQueue::Front front = queue.Peek(count);
    std::string out;
    front.AppendTo(out);
    if (arrival) *arrival = front.arrival;
    queue.Drop(out.size());
    return out;
}

TEST(InputQueue, FreeSpanEndsAtTheRingsEndAndIsEmptyWhenFull) {
    InputQueue queue(8);
    EXPECT_EQ(queue.FreeSpan().size(), 8u);
    EXPECT_EQ(Write(queue, "abcdef", At(1)), 6u);
    EXPECT_EQ(Take(queue, 4), "abcd");
    EXPECT_EQ(queue.FreeSpan().size(), 2u); // up to the end; the front's room comes next
    EXPECT_EQ(Write(queue, "ghijkl", At(2)), 2u);
    EXPECT_EQ(queue.FreeSpan().size(), 4u);
    EXPECT_EQ(Write(queue, "ijklmn", At(3)), 4u);
    EXPECT_EQ(queue.Size(), 8u);
    EXPECT_TRUE(queue.FreeSpan().empty());

    const InputQueue::Front front = queue.Peek(100); // across the end: two pieces, in order
    EXPECT_EQ(front.first.size(), 4u);
    EXPECT_EQ(front.second.size(), 4u);
    EXPECT_EQ(Take(queue, 100), "efghijkl");
    EXPECT_EQ(queue.Size(), 0u);
    EXPECT_EQ(Take(queue, 5), "");
    EXPECT_EQ(queue.FreeSpan().size(), 8u); // empty: the whole ring again, from its start
    EXPECT_EQ(Write(queue, "opq", At(4)), 3u);
    EXPECT_EQ(Take(queue, 3), "opq");
}

TEST(InputQueue, ArrivalIsThatOfTheReadThatBroughtTheFirstByte) {
    InputQueue queue(16);
    Write(queue, "ab", At(10));
    Write(queue, "cde", At(20));
    Write(queue, "f", At(30));
    const struct {
        std::size_t take;
        const char* bytes;
        int arrivalMs;
    } cases[] = {{1, "a", 10}, {2, "bc", 10}, {1, "d", 20}, {2, "ef", 20}};
    for (const auto& c : cases) {
        Time arrival;
        EXPECT_EQ(Take(queue, c.take, &arrival), c.bytes);
        EXPECT_EQ(arrival, At(c.arrivalMs)) << c.bytes;
    }
}

// Against a plain string: random writes and takes on an odd-sized ring keep every byte in order.
TEST(InputQueue, KeepsEveryByteInOrderAcrossManyWraps) {
    InputQueue queue(7);
    std::mt19937 random(3);
    std::string sent, got;
    for (int i = 0; i < 20000; ++i) {
        if (random() % 2) {
            std::string text(random() % 9, '\0');
            for (char& c : text)
                c = static_cast<char>(random());
            sent.append(text, 0, Write(queue, text, At(i)));
        } else {
            got += Take(queue, random() % 9);
        }
        ASSERT_EQ(queue.Size(), sent.size() - got.size());
    }
    got += Take(queue, 7);
    EXPECT_EQ(got, sent);
}

} // namespace
} // namespace tamsel
