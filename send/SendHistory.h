// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <deque>
#include <optional>
#include <string>

namespace tamsel {

// The lines sent last, walked like a shell's history: Up goes to older lines, Down to newer
// ones, and Down past the newest gives back what was being typed before the walk began.
class SendHistory {
public:
    explicit SendHistory(std::size_t limit = 100) : m_limit(limit) {}

    // A line was sent: it becomes the newest, and any walk ends.
    void Sent(std::string line);
    // The text to show instead of `current`, or nothing when there is no older line.
    std::optional<std::string> Up(const std::string& current);
    // The text to show instead of `current`, or nothing when the walk is not under way.
    std::optional<std::string> Down();

    std::size_t Size() const { return m_lines.size(); }

private:
    std::size_t m_limit;
    std::deque<std::string> m_lines; // oldest first
    std::size_t m_at = 0;            // lines back from the end; 0 = not walking
    std::string m_typed;             // what the field held when the walk began
};

} // namespace tamsel
