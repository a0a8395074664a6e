// SPDX-License-Identifier: GPL-3.0-or-later
#include "pane/DeviceBytes.h"

#include <algorithm>

namespace tamsel {

// Translates between the pane's lines and offsets in the bytes the device sent. LineStart()
// combines running counts, LineAt() searches over it, and Read() starts at the line LineAt()
// finds. OwnBytesBefore() extends the sums in m_ownBytes as far as a question needs, even from
// const methods, so Invalidate() must follow a change before the next question.
std::uint64_t DeviceBytes::OwnBytesBefore(std::size_t line) const {
    const std::size_t k = m_own.CountBefore(line);
    while (m_ownBytes.size() <= k) {
        const std::size_t own = m_own.At(m_ownBytes.size() - 1);
        m_ownBytes.push_back(m_ownBytes.back() + m_store.LineLength(own) + m_crs.CountIn(own) +
                             (EndsWithLf(own) ? 1 : 0));
    }
    return m_ownBytes[k];
}

void DeviceBytes::Invalidate(std::size_t line) {
    // With 3 own lines before `line`, entries 0 to 3 stay. The leading 0 is never dropped, which
    // back() above relies on.
    m_ownBytes.resize(std::min(m_ownBytes.size(), m_own.CountBefore(line) + 1));
}

std::uint64_t DeviceBytes::LineStart(std::size_t line) const {
    return m_store.LineStart(line) + line - m_cut.CountBefore(line) + m_crs.CountBefore(line) -
           OwnBytesBefore(line);
}

std::uint64_t DeviceBytes::Count() const {
    const std::size_t lines = m_store.LineCount();
    if (lines == 0) return 0;
    const std::size_t last = lines - 1;
    // The last line is open, so no LF is added for it.
    return LineStart(last) + (m_own.Marked(last) ? 0 : m_store.LineLength(last) + m_crs.CountIn(last));
}

std::size_t DeviceBytes::LineAt(std::uint64_t offset) const {
    const std::size_t lines = m_store.LineCount();
    if (lines == 0) return 0;
    // The last line that starts at or before offset: an own line takes no bytes, so the line
    // after it starts at the same place and wins.
    std::size_t low = 0, high = lines - 1;
    while (low < high) {
        // Rounded up so that low = mid makes progress: with low 3 and high 4, rounding down would
        // give 3 again and never end.
        const std::size_t mid = low + (high - low + 1) / 2;
        if (LineStart(mid) <= offset)
            low = mid;
        else
            high = mid - 1;
    }
    return low;
}

std::string DeviceBytes::Read(std::uint64_t offset, std::size_t count) const {
    std::string out;
    const std::size_t lines = m_store.LineCount();
    const std::uint64_t total = Count();
    if (lines == 0 || offset >= total) return out;
    count = static_cast<std::size_t>(std::min<std::uint64_t>(count, total - offset));
    std::size_t line = LineAt(offset);
    std::uint64_t within = offset - LineStart(line);
    out.reserve(count);
    // Only the first line is entered part way; the ones after it are read from their start.
    for (; line < lines && out.size() < count; ++line, within = 0) {
        if (!m_own.Empty() && m_own.Marked(line)) continue;
        m_crs.AppendLineBytes(m_store, line, within, count - out.size(), line + 1 < lines && EndsWithLf(line),
                              out);
    }
    return out;
}

} // namespace tamsel
