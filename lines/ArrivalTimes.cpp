// SPDX-License-Identifier: GPL-3.0-or-later
#include "lines/ArrivalTimes.h"

#include <algorithm>
#include <cstdio>
#include <ctime>

namespace tamsel {

void ArrivalTimes::Received(Lines before, Lines after, Time when) {
    if (before.count == 0) before = {1, true}; // the rule starts an empty pane with an empty line
    if (after.count == before.count && (!before.openLineEmpty || after.openLineEmpty))
        return; // it only added bytes to the open line, or brought nothing but CRs
    // The first line whose first byte this delivery brought.
    const std::size_t first = before.openLineEmpty ? before.count - 1 : before.count;
    // A stamp at or after that line (left by an edit or an earlier delivery) covers nothing now.
    while (!m_stamps.empty() && m_stamps.back().line >= first)
        m_stamps.pop_back();
    const auto micros =
        std::chrono::duration_cast<std::chrono::microseconds>(when.time_since_epoch()).count();
    const std::size_t open = after.count - 1;
    if (first < open || !after.openLineEmpty) m_stamps.push_back({first, micros});
    // An empty open line, left by the last LF, has no time until its first byte comes.
    if (after.openLineEmpty) m_stamps.push_back({open, kNone});
}

void ArrivalTimes::Edited(std::size_t from, std::size_t removedTo, std::size_t insertedTo) {
    if (removedTo == from && insertedTo == from) return; // within one line
    // The old line just after the edit keeps its time at its new index.
    const Stamp* after = Governing(removedTo + 1);
    const std::optional<std::int64_t> afterTime = after ? std::optional(after->micros) : std::nullopt;

    auto byLine = [](const Stamp& s, std::uint64_t line) { return s.line < line; };
    const auto gone = std::lower_bound(m_stamps.begin(), m_stamps.end(), from + 1, byLine);
    const auto kept = std::lower_bound(gone, m_stamps.end(), removedTo + 2, byLine);
    auto next = m_stamps.erase(gone, kept);
    for (auto s = next; s != m_stamps.end(); ++s)
        s->line = s->line - removedTo + insertedTo;
    if (insertedTo > from) next = m_stamps.insert(next, {from + 1, kNone}) + 1;

    const Stamp* now = Governing(insertedTo + 1);
    if (afterTime && (!now || now->micros != *afterTime)) m_stamps.insert(next, {insertedTo + 1, *afterTime});
}

void ArrivalTimes::Clear() {
    m_stamps.clear();
    m_stamps.shrink_to_fit();
}

const ArrivalTimes::Stamp* ArrivalTimes::Governing(std::size_t line) const {
    const auto after = std::upper_bound(m_stamps.begin(), m_stamps.end(), line,
                                        [](std::uint64_t l, const Stamp& s) { return l < s.line; });
    return after == m_stamps.begin() ? nullptr : &*(after - 1);
}

std::optional<ArrivalTimes::Time> ArrivalTimes::TimeOf(std::size_t line) const {
    const Stamp* stamp = Governing(line);
    if (!stamp || stamp->micros == kNone) return std::nullopt;
    return Time(std::chrono::duration_cast<Time::duration>(std::chrono::microseconds(stamp->micros)));
}

std::string LocalClockText(ArrivalTimes::Time time) {
    using namespace std::chrono;
    const auto ms = duration_cast<milliseconds>(time.time_since_epoch()).count();
    const std::time_t seconds = static_cast<std::time_t>(ms / 1000 - (ms % 1000 < 0 ? 1 : 0));
    const int milli = static_cast<int>(ms - static_cast<long long>(seconds) * 1000);
    std::tm local{};
    localtime_r(&seconds, &local);
    char text[16];
    std::snprintf(text, sizeof text, "%02d:%02d:%02d.%03d", local.tm_hour, local.tm_min, local.tm_sec, milli);
    return text;
}

} // namespace tamsel
