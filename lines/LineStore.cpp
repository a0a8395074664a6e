// SPDX-License-Identifier: GPL-3.0-or-later
#include "lines/LineStore.h"

#include <algorithm>

namespace tamsel {

namespace {
// The gap opened when a back part first appears, and added whenever the back part has to move
// to widen it: typing this much again before the back moves. Untouched room costs no memory;
// room a move has left behind costs at most this much.
constexpr std::size_t kGapBytes = 1 << 20;
constexpr std::size_t kGapLines = 1 << 17;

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

// Edits work on the explicit front and gap; left without a back part, also when the edit
// throws, the store is one part again.
struct LineStore::Split {
    explicit Split(LineStore& store) : s(store) {
        if (s.m_split) return;
        s.m_frontBytes = s.m_bytes.size();
        s.m_frontLines = s.m_starts.size();
        s.m_split = true;
    }
    ~Split() {
        if (s.BackEmpty()) s.CloseGapAtEnd();
    }
    Split(const Split&) = delete;
    Split& operator=(const Split&) = delete;
    LineStore& s;
};

void LineStore::ExtendLastLine(std::string_view run) {
    m_bytes.Append(run.data(), run.size());
}

void LineStore::AppendLine(std::string_view line) {
    AppendTo(m_bytes, m_starts, line);
}

void LineStore::Clear() {
    m_bytes.Clear();
    m_starts.Clear();
    m_frontBytes = m_frontLines = m_gapBytes = m_gapLines = 0;
    m_split = false;
}

LineStore::Pos LineStore::End() const {
    if (LineCount() == 0) return {};
    return {LineCount() - 1, LineLength(LineCount() - 1)};
}

LineStore::Pos LineStore::Insert(Pos at, std::string_view text) {
    const Split split(*this);
    const bool first = LineCount() == 0; // an empty store gets line 0 first
    if (!first) MoveSplit(at.line);
    const auto breaks = static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
    const std::size_t added = text.size() - breaks;
    MakeGap(added, breaks + first);
    std::uint64_t* const starts = m_starts.data();
    if (first) starts[m_frontLines++] = 0;

    // The edit line is the front's last line: only its tail moves, into the gap. The text's
    // line breaks become new line starts after it; the bytes go in without them.
    const std::uint64_t base = starts[at.line] + at.col;
    char* const out = added ? m_bytes.data() + base : nullptr;
    if (added) std::memmove(out + added, out, static_cast<std::size_t>(m_frontBytes - base));
    std::size_t written = 0, lineStart = 0;
    for (std::size_t from = 0;;) {
        const std::size_t nl = text.find('\n', from);
        const std::string_view part = text.substr(from, nl == std::string_view::npos ? nl : nl - from);
        if (!part.empty()) std::memcpy(out + written, part.data(), part.size());
        written += part.size();
        if (nl == std::string_view::npos) break;
        starts[m_frontLines++] = base + written;
        lineStart = written;
        from = nl + 1;
    }
    m_frontBytes += added;
    m_gapBytes -= added;
    m_gapLines -= breaks + first;
    if (breaks == 0) return {at.line, at.col + added};
    return {at.line + breaks, written - lineStart};
}

void LineStore::Erase(Pos from, Pos to) {
    if (from >= to) return;
    const Split split(*this);
    MoveSplit(to.line);
    const std::uint64_t a = m_starts[from.line] + from.col, b = m_starts[to.line] + to.col;
    if (b < m_frontBytes)
        std::memmove(m_bytes.data() + a, m_bytes.data() + b, static_cast<std::size_t>(m_frontBytes - b));
    m_frontBytes -= static_cast<std::size_t>(b - a);
    m_gapBytes += static_cast<std::size_t>(b - a);
    m_gapLines += to.line - from.line; // to.line was the front's last line
    m_frontLines = from.line + 1;
    ReleaseGap();
}

std::string LineStore::Text(Pos from, Pos to) const {
    std::string out;
    ForEachPiece(from, to, [&](std::string_view piece, bool lineBreak) {
        out.append(piece);
        if (lineBreak) out += '\n';
    });
    return out;
}

// Makes `editLine` the front's last line. Copies the lines in between across the gap:
// proportional to the distance, and the text reads the same whether it succeeds or throws.
void LineStore::MoveSplit(std::size_t editLine) {
    const std::size_t current = m_frontLines - 1;
    if (editLine > current) MoveSplitForward(editLine);
    if (editLine < current) MoveSplitBack(editLine);
}

// A nearer target for MoveSplit: the farthest line toward `line` whose move copies at most
// maxBytes, found by bisecting the (ascending) line starts.
bool LineStore::MoveEditLineToward(std::size_t line, std::size_t maxBytes) {
    if (LineCount() == 0) return true;
    const std::size_t target = std::min(line, LineCount() - 1), current = EditLine();
    if (target == current) return true;
    const Split split(*this);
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
            if (m_frontBytes - m_starts[mid + 1] <= maxBytes)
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
    const std::size_t lines = editLine + 1 - m_frontLines;
    const std::size_t head = m_frontLines + m_gapLines, headByte = m_frontBytes + m_gapBytes;
    const std::size_t endByte =
        head + lines < m_starts.size() ? static_cast<std::size_t>(m_starts[head + lines]) : m_bytes.size();
    const std::size_t bytes = endByte - headByte;
    if (bytes) std::memmove(m_bytes.data() + m_frontBytes, m_bytes.data() + headByte, bytes);
    std::uint64_t* const starts = m_starts.data();
    for (std::size_t i = 0; i < lines; ++i) // front-to-back: each start lands below where it was
        starts[m_frontLines + i] = starts[head + i] - m_gapBytes;
    m_frontBytes += bytes;
    m_frontLines += lines;
    ReleaseGap();
}

void LineStore::MoveSplitBack(std::size_t editLine) {
    if (BackEmpty()) MakeGap(kGapBytes, kGapLines); // the only step that can fail
    const std::size_t firstLine = editLine + 1, lines = m_frontLines - firstLine;
    const std::size_t firstByte = static_cast<std::size_t>(m_starts[firstLine]);
    const std::size_t bytes = m_frontBytes - firstByte;
    if (bytes) std::memmove(m_bytes.data() + firstByte + m_gapBytes, m_bytes.data() + firstByte, bytes);
    std::uint64_t* const starts = m_starts.data() + firstLine;
    for (std::size_t i = lines; i-- > 0;) // back-to-front: each start lands above where it was
        starts[i + m_gapLines] = starts[i] + m_gapBytes;
    m_frontBytes = firstByte;
    m_frontLines = firstLine;
    ReleaseGap();
}

// Makes sure the gap holds `bytes` and `lines`. Without a back part the arenas just grow at
// their end. Otherwise the back part moves up to widen the gap, by more than asked, so that
// this is rare: a cost proportional to the back, once per kGapBytes typed or so.
void LineStore::MakeGap(std::size_t bytes, std::size_t lines) {
    if (m_gapBytes >= bytes && m_gapLines >= lines) return;
    const std::size_t spare = BackEmpty() ? 0 : 1;
    const std::size_t growBytes = m_gapBytes >= bytes ? 0 : bytes - m_gapBytes + spare * kGapBytes;
    const std::size_t growLines = m_gapLines >= lines ? 0 : lines - m_gapLines + spare * kGapLines;
    m_bytes.Reserve(m_bytes.size() + growBytes);
    m_starts.Reserve(m_starts.size() + growLines);
    const std::size_t headByte = m_frontBytes + m_gapBytes, head = m_frontLines + m_gapLines;
    const std::size_t backBytes = m_bytes.size() - headByte, backLines = m_starts.size() - head;
    m_bytes.Resize(m_bytes.size() + growBytes); // reserved: cannot fail
    m_starts.Resize(m_starts.size() + growLines);
    if (backBytes && growBytes)
        std::memmove(m_bytes.data() + headByte + growBytes, m_bytes.data() + headByte, backBytes);
    std::uint64_t* const starts = m_starts.data() + head;
    for (std::size_t i = backLines; i-- > 0;)
        starts[i + growLines] = starts[i] + growBytes;
    m_gapBytes += growBytes;
    m_gapLines += growLines;
}

// Without a back part the gap is the arenas' end: hand it back.
void LineStore::CloseGapAtEnd() {
    m_bytes.Resize(m_frontBytes);
    m_starts.Resize(m_frontLines);
    m_gapBytes = m_gapLines = 0;
    m_split = false;
}

// A gap grown by erasing, or left behind by a move across it, keeps no more pages than a
// fresh one would.
void LineStore::ReleaseGap() {
    if (BackEmpty()) return; // closed next
    if (m_gapBytes > 2 * kGapBytes) m_bytes.Release(m_frontBytes, m_frontBytes + m_gapBytes);
    if (m_gapLines > 2 * kGapLines) m_starts.Release(m_frontLines, m_frontLines + m_gapLines);
}

} // namespace tamsel
