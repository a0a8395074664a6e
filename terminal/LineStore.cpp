#include "LineStore.h"

#include <algorithm>

namespace tamsel {

void LineStore::ExtendLastLine(std::string_view run) {
    (BackEmpty() ? m_bytes : m_backBytes).Append(run.data(), run.size());
}

namespace {
void AppendTo(MappedArray<char>& bytes, MappedArray<std::uint64_t>& starts, std::string_view line) {
    starts.push_back(bytes.size());
    try {
        bytes.Append(line.data(), line.size());
    } catch (...) {
        starts.Resize(starts.size() - 1); // both grow or neither
        throw;
    }
}
} // namespace

void LineStore::AppendLine(std::string_view line) {
    if (BackEmpty())
        AppendTo(m_bytes, m_starts, line);
    else
        AppendTo(m_backBytes, m_backStarts, line);
}

void LineStore::Clear() {
    m_bytes.Clear();
    m_starts.Clear();
    m_backBytes.Clear();
    m_backStarts.Clear();
    m_backByteHead = m_backLineHead = 0;
}

LineStore::Pos LineStore::End() const {
    if (LineCount() == 0) return {};
    return {LineCount() - 1, LineLength(LineCount() - 1)};
}

LineStore::Pos LineStore::Insert(Pos at, std::string_view text) {
    const bool first = LineCount() == 0; // an empty store gets line 0 first
    if (!first) MoveSplit(at.line);
    const auto breaks = static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
    const std::size_t added = text.size() - breaks;
    m_bytes.Reserve(m_bytes.size() + added);
    m_starts.Reserve(m_starts.size() + breaks + first);
    if (first) m_starts.push_back(0);

    // The edit line is the front's last line: only its tail moves. The text's line breaks
    // become new line starts after it; the bytes go in without them.
    const std::uint64_t base = m_starts[at.line] + at.col;
    char* out = added ? m_bytes.Open(static_cast<std::size_t>(base), added) : nullptr;
    std::size_t written = 0, lineStart = 0;
    for (std::size_t from = 0;;) {
        const std::size_t nl = text.find('\n', from);
        const std::string_view part = text.substr(from, nl == std::string_view::npos ? nl : nl - from);
        if (!part.empty()) std::memcpy(out + written, part.data(), part.size());
        written += part.size();
        if (nl == std::string_view::npos) break;
        m_starts.push_back(base + written);
        lineStart = written;
        from = nl + 1;
    }
    if (breaks == 0) return {at.line, at.col + added};
    return {at.line + breaks, written - lineStart};
}

void LineStore::Erase(Pos from, Pos to) {
    if (from >= to) return;
    MoveSplit(to.line);
    const std::uint64_t a = m_starts[from.line] + from.col, b = m_starts[to.line] + to.col;
    m_bytes.Erase(static_cast<std::size_t>(a), static_cast<std::size_t>(b - a));
    m_starts.Resize(from.line + 1); // to.line was the front's last line
}

std::string LineStore::Text(Pos from, Pos to) const {
    std::string out;
    for (std::size_t line = from.line; line <= to.line && line < LineCount(); ++line) {
        const std::string_view text = Line(line);
        const std::size_t begin = line == from.line ? from.col : 0;
        const std::size_t end = line == to.line ? to.col : text.size();
        out.append(text.substr(begin, end - begin));
        if (line != to.line) out += '\n';
    }
    return out;
}

// Makes `editLine` the front's last line. Copies the lines in between from one part to the
// other: proportional to the distance, and the text reads the same whether it succeeds or throws.
void LineStore::MoveSplit(std::size_t editLine) {
    const std::size_t current = m_starts.size() - 1;
    if (editLine > current) MoveSplitForward(editLine);
    if (editLine < current) MoveSplitBack(editLine);
}

// A nearer target for MoveSplit: the farthest line toward `line` whose move copies at most
// maxBytes, found by bisecting the (ascending) line starts.
bool LineStore::MoveEditLineToward(std::size_t line, std::size_t maxBytes) {
    if (LineCount() == 0) return true;
    const std::size_t target = std::min(line, LineCount() - 1), current = EditLine();
    if (target == current) return true;
    std::size_t step = target;
    if (target > current) {
        // Lines current+1..step move; keep the largest step that fits, at least one line.
        const std::uint64_t base = LineStart(current + 1);
        std::size_t low = current + 1, high = target;
        while (low < high) {
            const std::size_t mid = low + (high - low + 1) / 2;
            if (LineEnd(mid) - base <= maxBytes)
                low = mid;
            else
                high = mid - 1;
        }
        step = low;
    } else {
        // Lines step+1..current move; keep the smallest step that fits, at least one line.
        std::size_t low = target, high = current - 1;
        while (low < high) {
            const std::size_t mid = low + (high - low) / 2;
            if (m_bytes.size() - m_starts[mid + 1] <= maxBytes)
                high = mid;
            else
                low = mid + 1;
        }
        step = low;
    }
    MoveSplit(step);
    return step == target;
}

void LineStore::MoveSplitForward(std::size_t editLine) {
    const std::size_t lines = editLine + 1 - m_starts.size();
    const std::size_t endLine = m_backLineHead + lines;
    const std::size_t endByte = endLine < m_backStarts.size() ? m_backStarts[endLine] : m_backBytes.size();
    const std::size_t bytes = endByte - m_backByteHead;
    m_bytes.Reserve(m_bytes.size() + bytes);
    m_bytes.Prefault(m_bytes.size(), m_bytes.size() + bytes);
    m_starts.Reserve(m_starts.size() + lines);
    m_starts.Prefault(m_starts.size(), m_starts.size() + lines);
    const std::uint64_t shift = m_bytes.size() - m_backByteHead; // wraps: unsigned arithmetic
    std::uint64_t* starts = m_starts.Open(m_starts.size(), lines);
    for (std::size_t i = 0; i < lines; ++i)
        starts[i] = m_backStarts[m_backLineHead + i] + shift;
    m_bytes.Append(m_backBytes.data() + m_backByteHead, bytes);

    if (endLine == m_backStarts.size()) {
        m_backBytes.Clear(); // back to one part: receiving appends to the front again
        m_backStarts.Clear();
        m_backByteHead = m_backLineHead = 0;
        return;
    }
    m_backByteHead = endByte;
    m_backLineHead = endLine;
    m_backBytes.Release(0, m_backByteHead);
    m_backStarts.Release(0, m_backLineHead);
}

void LineStore::MoveSplitBack(std::size_t editLine) {
    const std::size_t firstLine = editLine + 1, lines = m_starts.size() - firstLine;
    const std::size_t firstByte = static_cast<std::size_t>(m_starts[firstLine]);
    const std::size_t bytes = m_bytes.size() - firstByte;
    MakeBackRoom(bytes, lines);
    m_backByteHead -= bytes;
    m_backLineHead -= lines;
    m_backBytes.Prefault(m_backByteHead, m_backByteHead + bytes);
    m_backStarts.Prefault(m_backLineHead, m_backLineHead + lines);
    if (bytes) std::memcpy(m_backBytes.data() + m_backByteHead, m_bytes.data() + firstByte, bytes);
    for (std::size_t i = 0; i < lines; ++i)
        m_backStarts[m_backLineHead + i] = m_starts[firstLine + i] - firstByte + m_backByteHead;
    m_bytes.Resize(firstByte);
    m_starts.Resize(firstLine);
}

// Makes sure `bytes` and `lines` fit before the back's heads. New room holds the whole front and
// some more, so it is made again only after that much was typed or pasted: rarely, and then at
// a cost proportional to the back. Room never written costs address space, not memory.
void LineStore::MakeBackRoom(std::size_t bytes, std::size_t lines) {
    if (bytes <= m_backByteHead && lines <= m_backLineHead) return;
    const std::size_t byteRoom = m_bytes.size() + std::max<std::size_t>(m_bytes.size() / 8, 1 << 20);
    const std::size_t lineRoom = m_starts.size() + std::max<std::size_t>(m_starts.size() / 8, 1 << 16);
    const std::size_t liveBytes = m_backBytes.size() - m_backByteHead;
    const std::size_t liveLines = m_backStarts.size() - m_backLineHead;
    MappedArray<char> newBytes;
    MappedArray<std::uint64_t> newStarts;
    newBytes.Resize(byteRoom + liveBytes);
    newStarts.Resize(lineRoom + liveLines);
    newBytes.Prefault(byteRoom, byteRoom + liveBytes);
    newStarts.Prefault(lineRoom, lineRoom + liveLines);
    if (liveBytes) std::memcpy(newBytes.data() + byteRoom, m_backBytes.data() + m_backByteHead, liveBytes);
    for (std::size_t i = 0; i < liveLines; ++i)
        newStarts[lineRoom + i] = m_backStarts[m_backLineHead + i] - m_backByteHead + byteRoom;
    m_backBytes.swap(newBytes);
    m_backStarts.swap(newStarts);
    m_backByteHead = byteRoom;
    m_backLineHead = lineRoom;
}

} // namespace tamsel
