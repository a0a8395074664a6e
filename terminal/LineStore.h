#pragma once

#include "LinePane.h"
#include "MappedArray.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace tamsel {

// The pane's text: every line's bytes back to back, plus where each line starts (a line costs
// its bytes and 8 bytes). The text is split after the line last edited into a front and a back
// part, each in its own arenas, so an edit there moves only that line's tail: typing, Enter and
// paste cost the same anywhere. Editing another line first moves the split, copying the lines
// in between once (bench/store_bench times it); MoveEditLineToward does that ahead, in slices,
// while nobody types. Receiving appends like a plain array.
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

    std::size_t LineCount() const override { return m_starts.size() + m_backStarts.size() - m_backLineHead; }
    void ExtendLastLine(std::string_view run) override;
    void AppendLine(std::string_view line) override;
    void Clear() override;

    std::string_view Line(std::size_t i) const {
        if (i < m_starts.size()) return Slice(m_bytes, m_starts, i);
        return Slice(m_backBytes, m_backStarts, i - m_starts.size() + m_backLineHead);
    }
    std::size_t LineLength(std::size_t i) const { return Line(i).size(); }
    // Where line i starts in all lines joined without separators.
    std::uint64_t LineStart(std::size_t i) const {
        if (i < m_starts.size()) return m_starts[i];
        return m_bytes.size() + m_backStarts[i - m_starts.size() + m_backLineHead] - m_backByteHead;
    }
    std::size_t ByteCount() const { return m_bytes.size() + m_backBytes.size() - m_backByteHead; }
    Pos End() const;

    // Inserts text where "\n" breaks the line; returns the position just after it. An empty
    // store gets its first line.
    Pos Insert(Pos at, std::string_view text);
    // Removes what lies between two positions, joining lines; from <= to.
    void Erase(Pos from, Pos to);
    // The bytes between two positions, lines joined by "\n".
    std::string Text(Pos from, Pos to) const;

    // The line an edit moves no other line for (the front's last line).
    std::size_t EditLine() const { return m_starts.empty() ? 0 : m_starts.size() - 1; }
    // Moves the edit line toward `line` (past the end: the last line), copying at most about
    // maxBytes of text (always at least one line); true once it is there.
    bool MoveEditLineToward(std::size_t line, std::size_t maxBytes);

private:
    static std::string_view Slice(const MappedArray<char>& bytes, const MappedArray<std::uint64_t>& starts,
                                  std::size_t i) {
        const std::uint64_t start = starts[i];
        const std::uint64_t end = i + 1 < starts.size() ? starts[i + 1] : bytes.size();
        return {bytes.data() + start, static_cast<std::size_t>(end - start)};
    }
    bool BackEmpty() const { return m_backLineHead == m_backStarts.size(); }
    std::uint64_t LineEnd(std::size_t i) const {
        return i + 1 < LineCount() ? LineStart(i + 1) : ByteCount();
    }
    void MoveSplit(std::size_t editLine);
    void MoveSplitForward(std::size_t editLine);
    void MoveSplitBack(std::size_t editLine);
    void MakeBackRoom(std::size_t bytes, std::size_t lines);

    // Lines 0..edit line; starts index m_bytes.
    MappedArray<char> m_bytes;
    MappedArray<std::uint64_t> m_starts;
    // The lines after the edit line from the heads on; starts index m_backBytes. The room
    // before the heads takes lines handed back from the front without moving the others.
    MappedArray<char> m_backBytes;
    MappedArray<std::uint64_t> m_backStarts;
    std::size_t m_backByteHead = 0;
    std::size_t m_backLineHead = 0;
};

} // namespace tamsel
