// SPDX-License-Identifier: GPL-3.0-or-later
#include "send/SendHistory.h"

namespace tamsel {

// Keeps the latest sent lines, newest at the back, and a position counted back from there, where 0
// is the text being typed; sending a line returns to 0.
void SendHistory::Sent(std::string line) {
    m_at = 0;
    m_typed.clear();
    if (line.empty() || m_limit == 0) return;
    m_lines.push_back(std::move(line));
    while (m_lines.size() > m_limit)
        m_lines.pop_front();
}

std::optional<std::string> SendHistory::Up(const std::string& current) {
    if (m_at == m_lines.size()) return std::nullopt;
    // Only the first step up saves the unsent text, which Down() hands back on returning to 0.
    if (m_at == 0) m_typed = current;
    ++m_at;
    // With three lines, the first step up gives index 2, the newest, and the third gives index 0.
    return m_lines[m_lines.size() - m_at];
}

std::optional<std::string> SendHistory::Down() {
    if (m_at == 0) return std::nullopt;
    --m_at;
    if (m_at == 0) return std::move(m_typed);
    return m_lines[m_lines.size() - m_at];
}

} // namespace tamsel
