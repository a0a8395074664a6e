// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "lines/CrRecords.h"
#include "lines/LineStore.h"
#include "pane/MarkedLines.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace tamsel {

// The pane's text as the bytes the device sent: each line's text with its CRs put back
// (CrRecords), then its LF; the open line has none yet. The lines the window wrote itself
// (MarkedLines: echoed sends, the reopen gap mark) were never sent by the device and are left
// out, and so is the LF of a received line they cut short (`cut`: the window ended that line
// to put its own below it). A line's first byte is at its text offset + one LF per earlier
// line but the cut ones + the CRs before it - the bytes of the window's own lines before it:
// no question walks the whole text.
class DeviceBytes {
public:
    DeviceBytes(const LineStore& store, const CrRecords& crs, const MarkedLines& own, const MarkedLines& cut)
        : m_store(store), m_crs(crs), m_own(own), m_cut(cut) {}

    std::uint64_t Count() const;
    // Where line `line` starts among the device bytes.
    std::uint64_t LineStart(std::size_t line) const;
    // The line that holds byte `offset`; past the end, the last line.
    std::size_t LineAt(std::uint64_t offset) const;
    // At most `count` bytes from `offset` on.
    std::string Read(std::uint64_t offset, std::size_t count) const;
    // The lines from `line` on changed (an edit, new own lines, clearing).
    void Invalidate(std::size_t line);

private:
    std::uint64_t OwnBytesBefore(std::size_t line) const;
    bool EndsWithLf(std::size_t line) const { return m_cut.Empty() || !m_cut.Marked(line); }

    const LineStore& m_store;
    const CrRecords& m_crs;
    const MarkedLines& m_own;
    const MarkedLines& m_cut;
    // m_ownBytes[k]: the bytes of the first k own lines; made as far as asked.
    mutable std::vector<std::uint64_t> m_ownBytes{0};
};

} // namespace tamsel
