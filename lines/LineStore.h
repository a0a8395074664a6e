// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "lines/LinePane.h"
#include "lines/MappedArray.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace tamsel {

// The pane's text: every line's bytes back to back, plus where each line starts (a line costs
// its bytes and 8 bytes). Bytes and starts each live in one arena with a gap after the line last
// edited (the edit line): a front part before the gap, a back part after it. An edit there moves
// only that line's tail into the gap: typing, Enter and paste cost the same anywhere. Editing
// another line first moves the gap, copying the lines in between once inside the same arena, so
// the move touches pages that are already there (bench/store_bench times it);
// MoveEditLineToward does that ahead, in slices, while nobody types. Receiving appends like a
// plain array; without a back part the gap is closed.
//
// Every change either succeeds or throws std::bad_alloc with the text unchanged (tests make
// growth fail with GrowthLimit, MappedArray.h).
class LineStore : public LinePane {
public:
    struct Pos {
        std::size_t line = 0;
        std::size_t col = 0; // a byte offset into the line, 0..length
        friend bool operator==(Pos, Pos) = default;
        friend auto operator<=>(Pos, Pos) = default;
    };

    std::size_t LineCount() const override { return m_starts.size() - m_gapLines; }
    void ExtendLastLine(std::string_view run) override;
    void AppendLine(std::string_view line) override;
    void Clear() override;

    std::string_view Line(std::size_t i) const {
        if (i < FrontLines()) {
            const std::uint64_t end = i + 1 < FrontLines() ? m_starts[i + 1] : FrontBytes();
            return View(m_starts[i], end);
        }
        const std::size_t j = i + m_gapLines;
        return View(m_starts[j], j + 1 < m_starts.size() ? m_starts[j + 1] : m_bytes.size());
    }
    std::size_t LineLength(std::size_t i) const { return Line(i).size(); }
    // Where line i starts in all lines joined without separators.
    std::uint64_t LineStart(std::size_t i) const {
        return i < FrontLines() ? m_starts[i] : m_starts[i + m_gapLines] - m_gapBytes;
    }
    std::size_t ByteCount() const { return m_bytes.size() - m_gapBytes; }
    Pos End() const;

    // Inserts text where "\n" breaks the line; returns the position just after it. An empty
    // store gets its first line.
    Pos Insert(Pos at, std::string_view text);
    // Removes what lies between two positions, joining lines; from <= to.
    void Erase(Pos from, Pos to);
    // The bytes between two positions, lines joined by "\n".
    std::string Text(Pos from, Pos to) const;
    // Calls f(bytes, lineBreak) for each line's part between two positions; lineBreak when a
    // "\n" follows it.
    template <class F> void ForEachPiece(Pos from, Pos to, F f) const {
        for (std::size_t line = from.line; line <= to.line && line < LineCount(); ++line) {
            const std::string_view text = Line(line);
            const std::size_t begin = line == from.line ? from.col : 0;
            const std::size_t end = line == to.line ? to.col : text.size();
            f(text.substr(begin, end - begin), line != to.line);
        }
    }

    // The line an edit moves no other line for (the front's last line).
    std::size_t EditLine() const { return FrontLines() == 0 ? 0 : FrontLines() - 1; }
    // Moves the edit line toward `line` (past the end: the last line), copying at most about
    // maxBytes of text (always at least one line); true once it is there.
    bool MoveEditLineToward(std::size_t line, std::size_t maxBytes);

private:
    struct Split;
    std::size_t FrontLines() const { return m_split ? m_frontLines : m_starts.size(); }
    std::size_t FrontBytes() const { return m_split ? m_frontBytes : m_bytes.size(); }
    std::string_view View(std::uint64_t start, std::uint64_t end) const {
        return {m_bytes.data() + start, static_cast<std::size_t>(end - start)};
    }
    bool BackEmpty() const { return m_frontLines + m_gapLines == m_starts.size(); }
    std::uint64_t LineEnd(std::size_t i) const {
        return i + 1 < LineCount() ? LineStart(i + 1) : ByteCount();
    }
    void MoveSplit(std::size_t editLine);
    void MoveSplitForward(std::size_t editLine);
    void MoveSplitBack(std::size_t editLine);
    void MakeGap(std::size_t bytes, std::size_t lines);
    void CloseGapAtEnd();
    void ReleaseGap();

    // Front: lines 0..edit line, bytes [0, m_frontBytes). Then the gap. Back: the lines after
    // the edit line, from m_frontLines + m_gapLines on; all starts index m_bytes. Without a
    // back part (m_split false) the front is all there is, so receiving only appends.
    MappedArray<char> m_bytes;
    MappedArray<std::uint64_t> m_starts;
    bool m_split = false;
    std::size_t m_frontBytes = 0;
    std::size_t m_frontLines = 0;
    std::size_t m_gapBytes = 0;
    std::size_t m_gapLines = 0;
};

} // namespace tamsel
