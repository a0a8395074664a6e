// SPDX-License-Identifier: GPL-3.0-or-later
#include "lines/CrRecords.h"

#include <algorithm>
#include <cstring>

namespace tamsel {

// Rebuilds where the CRs of the device's bytes were, beside a store that keeps only the text.
// Received scans a chunk with the pane's position before that chunk, AddCr files each CR, and
// LineEnded turns a waiting one into the two-bit end code once its LF comes, even in a later
// chunk. Edited and LinesInserted shift the packed codes and the sorted list together; Reserve has
// to run before Edited. Both sides feed ColumnsOf, which AppendLineBytes uses to weave the CRs
// back in. Code changes that alter a count must trim the cached block counts through ChangedFrom,
// or CountBefore returns stale sums.
void CrRecords::Received(std::size_t lines, std::size_t openLength, std::string_view chunk) {
    if (chunk.empty()) return;
    std::size_t line = lines == 0 ? 0 : lines - 1, col = lines == 0 ? 0 : openLength;
    const char* p = chunk.data();
    const char* const end = p + chunk.size();
    if (!std::memchr(p, '\r', chunk.size())) {
        // Only an LF that comes first can end a line a CR was waiting at.
        if (*p == '\n') LineEnded(line, col);
        return;
    }
    ChangedFrom(line);
    while (p < end) {
        const char* cr = static_cast<const char*>(std::memchr(p, '\r', static_cast<std::size_t>(end - p)));
        if (!cr) cr = end;
        while (const void* found = std::memchr(p, '\n', static_cast<std::size_t>(cr - p))) {
            const char* lf = static_cast<const char*>(found);
            LineEnded(line, col + static_cast<std::size_t>(lf - p));
            ++line;
            col = 0;
            p = lf + 1;
        }
        col += static_cast<std::size_t>(cr - p);
        if (cr == end) break;
        AddCr(line, col);
        p = cr + 1;
    }
}

void CrRecords::AddCr(std::size_t line, std::size_t col) {
    const std::uint8_t code = Code(line);
    // A line has one start bit, so a second CR at column 0 goes to the list. Appending keeps the
    // list sorted because CRs arrive in order on the last line.
    if (col == 0 && !(code & kStart))
        SetCode(line, code | kStart);
    else
        m_others.push_back({line, col});
}

// A CR that came last before the LF is a CR LF; an empty line's only CR counts as one too.
void CrRecords::LineEnded(std::size_t line, std::size_t length) {
    const std::uint8_t code = Code(line);
    if (!m_others.empty() && m_others.back() == Pos{line, length} && !(code & kEnd)) {
        m_others.pop_back();
        SetCode(line, code | kEnd);
        ChangedFrom(line);
    } else if (length == 0 && code == kStart) {
        // The CR only changes from start to end code, so the line still counts one and the block
        // counts stay valid.
        SetCode(line, kEnd);
    }
}

void CrRecords::SetCode(std::size_t line, std::uint8_t code) {
    const std::size_t byte = line / 4;
    const int shift = static_cast<int>(line % 4 * 2);
    if (byte >= m_codes.size()) {
        // Codes beyond the array already read as 0, so clearing one there needs no memory.
        if (code == 0) return;
        Grow(byte + 1);
    }
    m_codes[byte] = static_cast<std::uint8_t>((m_codes[byte] & ~(3 << shift)) | (code << shift));
}

void CrRecords::Grow(std::size_t bytes) {
    const std::size_t old = m_codes.size();
    if (bytes <= old) return;
    m_codes.Resize(bytes);
    std::memset(m_codes.data() + old, 0, bytes - old); // a shrunk page may keep old values
}

void CrRecords::Reserve(Pos to, std::size_t endLine) {
    if (m_codes.empty() && m_others.empty()) return;
    const long long by = static_cast<long long>(endLine) - static_cast<long long>(to.line);
    const std::size_t moved = UsedLines() + static_cast<std::size_t>(std::max(0LL, by));
    // Edited may end on a line past the last code, or push the existing codes down; the larger
    // need counts, rounded up to whole bytes of four lines.
    Grow((std::max(endLine + 1, moved) + 3) / 4);
    const auto first = std::lower_bound(m_others.begin(), m_others.end(), Pos{to.line, 0});
    const auto last = std::lower_bound(first, m_others.end(), Pos{to.line + 1, 0});
    // One more than the listed CRs of the line, because its start CR may also become a list entry.
    const auto onLine = static_cast<std::size_t>(last - first) + 1;
    m_moved.reserve(onLine);
    m_others.reserve(m_others.size() + onLine);
}

void CrRecords::Edited(Pos from, Pos to, Pos end) {
    if (m_codes.empty() && m_others.empty()) return;
    const long long by = static_cast<long long>(end.line) - static_cast<long long>(to.line);
    const bool startKept = Code(from.line) & kStart;
    const bool endKept = Code(to.line) & kEnd; // the LF after the edit stays
    // With `to` at (5, 3) and `end` at (2, 7), a CR at (5, 4) moves to (2, 8).
    const auto mapped = [&](std::size_t col) { return Pos{end.line, end.col + (col - to.col)}; };
    std::vector<Pos>& moved = m_moved; // room made by Reserve
    moved.clear();
    // A start CR of the last edited line lies at the edit's far edge, so it belongs to the text
    // that stays. It goes first, ahead of the listed CRs, to keep `moved` ascending.
    if (to.line > from.line && to.col == 0 && (Code(to.line) & kStart)) moved.push_back(mapped(0));

    const auto first = std::lower_bound(m_others.begin(), m_others.end(), Pos{from.line, 0});
    auto last = std::lower_bound(first, m_others.end(), Pos{to.line + 1, 0});
    auto kept = first;
    for (auto it = first; it != last; ++it) {
        if (it->line == from.line && it->col <= from.col)
            *kept++ = *it;
        else if (it->line == to.line && it->col >= to.col)
            moved.push_back(mapped(it->col));
    }
    // This runs before the erase, which would invalidate `last`.
    for (auto it = last; it != m_others.end(); ++it)
        it->line = static_cast<std::size_t>(static_cast<long long>(it->line) + by);
    const auto at = m_others.erase(kept, last);

    for (std::size_t line = from.line; line <= to.line; ++line)
        SetCode(line, 0);
    // The edited lines are cleared beforehand, so after the move the lines from `from.line` to
    // `end.line` all read as 0 and can take the kept codes.
    MoveCodes(to.line + 1, by);
    if (startKept) SetCode(from.line, kStart);
    // The old code is merged in, since `end.line` may be `from.line` and already hold its start
    // bit.
    if (endKept) SetCode(end.line, Code(end.line) | kEnd);
    if (!moved.empty() && moved.front().col == 0 && end.line != from.line) {
        SetCode(end.line, Code(end.line) | kStart); // a line's start again: no list entry
        moved.erase(moved.begin());
    }
    // `at` lies after the CRs kept before the edit and before those of later lines, so the list
    // stays sorted.
    m_others.insert(at, moved.begin(), moved.end());
    ChangedFrom(from.line);
}

void CrRecords::LinesInserted(std::size_t line, std::size_t count) {
    if (count == 0 || (m_codes.empty() && m_others.empty())) return;
    MoveCodes(line, static_cast<long long>(count));
    for (auto it = std::lower_bound(m_others.begin(), m_others.end(), Pos{line, 0}); it != m_others.end();
         ++it)
        it->line += count;
    ChangedFrom(line);
}

std::size_t CrRecords::UsedLines() const {
    std::size_t used = m_codes.size();
    while (used > 0 && m_codes[used - 1] == 0)
        --used;
    return used * 4;
}

void CrRecords::MoveCodes(std::size_t from, long long by) {
    const std::size_t lines = UsedLines();
    if (by == 0 || from >= lines) return;
    const std::size_t to = static_cast<std::size_t>(static_cast<long long>(from) + by),
                      end = static_cast<std::size_t>(static_cast<long long>(lines) + by);
    // Four codes read from any line: the byte they would make.
    const auto four = [&](std::size_t line) {
        const std::size_t bit = line * 2, byte = bit / 8;
        const unsigned low = byte < m_codes.size() ? m_codes[byte] : 0;
        const unsigned high = byte + 1 < m_codes.size() ? m_codes[byte + 1] : 0;
        return static_cast<std::uint8_t>(((low | high << 8) >> (bit % 8)) & 0xFF);
    };
    const auto source = [&](std::size_t line) {
        return static_cast<std::size_t>(static_cast<long long>(line) - by);
    };
    // Moving down the array works from the end backwards, and moving up works forwards, so no code
    // is overwritten before it is read. Whole bytes are written only where all four lines belong
    // to the destination.
    if (by > 0) {
        Grow((end + 3) / 4);
        for (std::size_t d = end; d > to;) {
            if (d % 4 == 0 && d - 4 >= to) {
                d -= 4;
                m_codes[d / 4] = four(source(d));
            } else {
                --d;
                SetCode(d, Code(source(d)));
            }
        }
        for (std::size_t line = from; line < to; ++line)
            SetCode(line, 0);
        return;
    }
    for (std::size_t d = to; d < end;) {
        if (d % 4 == 0 && d + 4 <= end) {
            m_codes[d / 4] = four(source(d));
            d += 4;
        } else {
            SetCode(d, Code(source(d)));
            ++d;
        }
    }
    for (std::size_t line = end; line < (end + 3) / 4 * 4; ++line)
        SetCode(line, 0);
    m_codes.Resize((end + 3) / 4);
}

void CrRecords::Clear() {
    m_codes.Clear();
    m_others.clear();
    m_others.shrink_to_fit();
    m_blocks.clear();
    m_blocks.shrink_to_fit();
}

CrRecords::Columns CrRecords::ColumnsOf(std::size_t line, std::size_t length) const {
    Columns c;
    const std::uint8_t code = Code(line);
    c.m_start = code & kStart ? 1 : 0;
    c.m_end = code & kEnd ? 1 : 0;
    c.m_length = length;
    const auto first = std::lower_bound(m_others.begin(), m_others.end(), Pos{line, 0});
    const auto last = std::lower_bound(first, m_others.end(), Pos{line + 1, 0});
    c.m_count = static_cast<std::size_t>(last - first);
    // This points into the list itself, so the Columns are valid only until the records next
    // change.
    c.m_others = c.m_count ? &*first : nullptr;
    return c;
}

void CrRecords::AppendLineBytes(const LineStore& store, std::size_t line, std::uint64_t offset,
                                std::size_t max, bool lineBreak, std::string& out) const {
    const std::string_view text = store.Line(line);
    const Columns cols = ColumnsOf(line, text.size());
    // CR j lies at cols[j] + j among the line's bytes: the first one at or after offset.
    std::size_t low = 0, high = cols.size();
    while (low < high) {
        const std::size_t mid = low + (high - low) / 2;
        if (cols[mid] + mid < offset)
            low = mid + 1;
        else
            high = mid;
    }
    // For "abcd" with CRs at columns 2 and 4, the CRs are bytes 2 and 5. Offset 3 gives j = 1 and
    // column 2, so output resumes at "c".
    std::size_t j = low;
    std::size_t col = static_cast<std::size_t>(std::min<std::uint64_t>(offset - j, text.size()));
    while (max > 0) {
        // A column past the text (never made by Received or Edited) is read as its end.
        if (j < cols.size() && std::min(cols[j], text.size()) <= col) {
            out += '\r';
            ++j;
            --max;
            continue;
        }
        const std::size_t next = j < cols.size() ? std::min(cols[j], text.size()) : text.size();
        const std::size_t take = std::min(next - col, max);
        out.append(text.substr(col, take));
        col += take;
        max -= take;
        if (col == text.size() && j == cols.size()) {
            if (lineBreak && max > 0) out += '\n';
            return;
        }
    }
}

std::size_t CrRecords::CountIn(std::size_t line) const {
    // The length only places the end CR and does not affect the count, so 0 will do.
    return ColumnsOf(line, 0).size();
}

std::uint64_t CrRecords::CodeCrs(std::size_t from, std::size_t to) const {
    to = std::min(to, m_codes.size() * 4);
    std::uint64_t count = 0;
    for (; from < to && from % 4 != 0; ++from)
        count += static_cast<std::uint64_t>(__builtin_popcount(Code(from)));
    // Both codes are single bits, so the set bits of a byte are the CRs of its four lines.
    for (; from + 4 <= to; from += 4)
        count += static_cast<std::uint64_t>(__builtin_popcount(m_codes[from / 4]));
    for (; from < to; ++from)
        count += static_cast<std::uint64_t>(__builtin_popcount(Code(from)));
    return count;
}

std::uint64_t CrRecords::CountBefore(std::size_t line) const {
    // Past the last line with a code, the last block holds them all.
    const std::size_t block = std::min(line, m_codes.size() * 4) / kBlockLines;
    if (m_blocks.empty()) m_blocks.push_back(0);
    while (m_blocks.size() <= block) {
        const std::size_t k = m_blocks.size() - 1;
        m_blocks.push_back(m_blocks.back() + CodeCrs(k * kBlockLines, (k + 1) * kBlockLines));
    }
    const auto others = std::lower_bound(m_others.begin(), m_others.end(), Pos{line, 0}) - m_others.begin();
    return m_blocks[block] + CodeCrs(block * kBlockLines, line) + static_cast<std::uint64_t>(others);
}

void CrRecords::ChangedFrom(std::size_t line) {
    m_blocks.resize(std::min(m_blocks.size(), line / kBlockLines + 1));
}

std::size_t CrRecords::MemoryBytes() const {
    return m_codes.size() + m_others.capacity() * sizeof(Pos) + m_blocks.capacity() * sizeof(std::uint64_t);
}

} // namespace tamsel
