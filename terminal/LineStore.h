#pragma once

#include "LinePane.h"
#include "MappedArray.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace tamsel {

// The pane's text: every line's bytes back to back in one arena, plus where each line starts.
// A line costs its bytes and 8 bytes. Appending at the end is cheap; an edit in the middle
// moves what follows it.
class LineStore : public LinePane {
public:
    struct Pos {
        std::size_t line = 0;
        std::size_t col = 0; // a byte offset into the line, 0..length
        friend bool operator==(Pos, Pos) = default;
        friend auto operator<=>(Pos, Pos) = default;
    };

    std::size_t LineCount() const override { return m_starts.size(); }
    void ExtendLastLine(std::string_view run) override;
    void AppendLine(std::string_view line) override;
    void Clear() override;

    std::string_view Line(std::size_t i) const {
        const std::uint64_t start = m_starts[i];
        const std::uint64_t end = i + 1 < m_starts.size() ? m_starts[i + 1] : m_bytes.size();
        return {m_bytes.data() + start, static_cast<std::size_t>(end - start)};
    }
    std::size_t LineLength(std::size_t i) const { return Line(i).size(); }
    std::size_t ByteCount() const { return m_bytes.size(); }
    Pos End() const;

    // Inserts text where "\n" breaks the line; returns the position just after it. An empty
    // store gets its first line.
    Pos Insert(Pos at, std::string_view text);
    // Removes what lies between two positions, joining lines; from <= to.
    void Erase(Pos from, Pos to);
    // The bytes between two positions, lines joined by "\n".
    std::string Text(Pos from, Pos to) const;

private:
    std::uint64_t Offset(Pos p) const { return m_starts[p.line] + p.col; }

    MappedArray<char> m_bytes;
    MappedArray<std::uint64_t> m_starts;
};

} // namespace tamsel
