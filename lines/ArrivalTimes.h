// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tamsel {

// When each received line arrived, kept as one stamp per delivery rather than one per line: a
// stamp holds the index of the first line the delivery started and its time, and a line's time
// is that of the last stamp at or before it. A line's time is the delivery that brought its
// first byte (for an empty line, its line break); an empty open line (the last line, still
// waiting for bytes: LinePane.h) has none yet. Lines the user typed carry no time.
class ArrivalTimes {
public:
    using Time = std::chrono::system_clock::time_point;

    // What the pane held around a delivery: its line count, and whether its last line (the open
    // line) was empty.
    struct Lines {
        std::size_t count;
        bool openLineEmpty;
    };
    // A delivery at `when` changed the lines from `before` to `after`.
    void Received(Lines before, Lines after, Time when);
    // The user replaced the text from line `from` to line `removedTo` by text now reaching line
    // `insertedTo`: the lines after the edit move, the new lines carry no time.
    void Edited(std::size_t from, std::size_t removedTo, std::size_t insertedTo);
    void Clear();

    std::optional<Time> TimeOf(std::size_t line) const;
    std::size_t StampCount() const { return m_stamps.size(); }

private:
    static constexpr std::int64_t kNone = INT64_MIN; // a stamp for lines with no time

    struct Stamp {
        std::uint64_t line;
        std::int64_t micros; // since the epoch, or kNone
    };
    // The stamp that gives `line` its time, or null.
    const Stamp* Governing(std::size_t line) const;

    std::vector<Stamp> m_stamps; // ordered by line, one per line at most
};

// A time of day in the local time zone as "HH:MM:SS.mmm".
std::string LocalClockText(ArrivalTimes::Time time);

} // namespace tamsel
