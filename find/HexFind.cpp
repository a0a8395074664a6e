// SPDX-License-Identifier: GPL-3.0-or-later
#include "find/HexFind.h"

#include <algorithm>
#include <functional>

namespace tamsel {

namespace {
// Bytes read per look, so a step never holds much more than this.
constexpr std::uint64_t kWindow = 1 << 20;
} // namespace

HexFind::HexFind(std::string needle, bool backward, std::uint64_t origin)
    : m_needle(std::move(needle)), m_backward(backward), m_origin(origin) {}

Find::Status HexFind::Run(const DeviceBytes& bytes) {
    while (Step(bytes, Find::kStepBytes) == Find::Status::Running) {
    }
    return m_status;
}

// Runs the pass from the origin, then the wrapped pass, both drawing on one budget. A spent budget
// returns Running with the cursor kept for the next call; any other status is final.
Find::Status HexFind::Step(const DeviceBytes& bytes, std::size_t budget) {
    if (m_status != Find::Status::Running) return m_status;
    const std::uint64_t count = bytes.Count();
    // Also keeps size() - 1 in the window lengths below from underflowing on an empty needle.
    if (m_needle.empty() || count < m_needle.size()) return m_status = Find::Status::NotFound;
    const std::uint64_t lastStart = count - m_needle.size() + 1; // starts are in [0, lastStart)
    if (!m_started) {
        m_started = true;
        m_origin = std::min(m_origin, count);
        if (m_backward) {
            // One past the last start whose match ends by the origin: origin 10 and 3 needle bytes
            // give 8, as start 7 ends at 10. With origin 2 nothing fits, so the pass is empty and
            // wraps at once.
            m_cursor = m_origin >= m_needle.size() ? m_origin - m_needle.size() + 1 : 0;
            m_stop = 0;
        } else {
            m_cursor = m_origin;
            m_stopAtEnd = true;
        }
    }
    // Taken anew on each step, so the first forward pass also covers bytes that arrived since the
    // last one.
    if (m_stopAtEnd) m_stop = lastStart;
    for (;;) {
        if (m_backward ? Backward(bytes, budget) : Forward(bytes, budget))
            return m_status = Find::Status::Found;
        const bool passDone = m_backward ? m_cursor <= m_stop : m_cursor >= m_stop;
        if (!passDone) return m_status; // the budget is spent
        if (m_wrapped) return m_status = Find::Status::NotFound;
        m_wrapped = true;
        m_stopAtEnd = false;
        if (m_backward) {
            // The wrapped pass ends where the first began, so no start is tried twice, yet matches
            // lying across the origin are still found.
            m_stop = m_origin >= m_needle.size() ? m_origin - m_needle.size() + 1 : 0;
            m_cursor = lastStart;
        } else {
            m_stop = std::min(m_origin, lastStart);
            m_cursor = 0;
        }
    }
}

bool HexFind::Forward(const DeviceBytes& bytes, std::size_t& budget) {
    const std::boyer_moore_horspool_searcher searcher(m_needle.begin(), m_needle.end());
    while (m_cursor < m_stop && budget > 0) {
        const std::uint64_t starts = std::min({m_stop - m_cursor, kWindow, std::uint64_t{budget}});
        // The extra size() - 1 bytes let a match begin at the window's last start; without them,
        // one lying across two windows would be missed.
        const std::string window =
            bytes.Read(m_cursor, static_cast<std::size_t>(starts + m_needle.size() - 1));
        const auto hit = std::search(window.begin(), window.end(), searcher);
        budget -= std::min<std::size_t>(budget, static_cast<std::size_t>(starts));
        if (hit != window.end() && static_cast<std::uint64_t>(hit - window.begin()) < starts) {
            m_match = m_cursor + static_cast<std::uint64_t>(hit - window.begin());
            return true;
        }
        m_cursor += starts;
    }
    return false;
}

bool HexFind::Backward(const DeviceBytes& bytes, std::size_t& budget) {
    while (m_cursor > m_stop && budget > 0) {
        const std::uint64_t starts = std::min({m_cursor - m_stop, kWindow, std::uint64_t{budget}});
        const std::uint64_t from = m_cursor - starts;
        const std::string window = bytes.Read(from, static_cast<std::size_t>(starts + m_needle.size() - 1));
        // Windows go from high to low, so the last hit in the first window that has one is the
        // nearest match before the cursor.
        const auto hit = std::find_end(window.begin(), window.end(), m_needle.begin(), m_needle.end());
        budget -= std::min<std::size_t>(budget, static_cast<std::size_t>(starts));
        if (hit != window.end()) {
            m_match = from + static_cast<std::uint64_t>(hit - window.begin());
            return true;
        }
        m_cursor = from;
    }
    return false;
}

} // namespace tamsel
