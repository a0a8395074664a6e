// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "lines/LineStore.h"
#include "lines/MappedArray.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tamsel {

// Where the CRs were that the receive line rule dropped, so that the device's bytes can be
// rebuilt from the line store: a line's bytes are its text with its CRs put back at their
// columns (a CR at column c came just before the text byte at c), then its LF.
//
// The common places cost two bits a line, packed four lines to a byte and mapped only up to
// the last line that has one: a CR just before the line's LF (CR LF), and a CR at the line's
// start (LF CR). Any other CR (a lone CR, the first of CR CR LF, ...) goes into a sorted list of
// (line, column). Counting the CRs before a line uses per-block counts made when first asked
// and extended as lines arrive, so it costs the same at line 10 000 000 as at line 10.
class CrRecords {
public:
    using Pos = LineStore::Pos;

    // A received chunk, before the line rule adds it to a pane of `lines` lines whose last
    // line is `openLength` bytes long.
    void Received(std::size_t lines, std::size_t openLength, std::string_view chunk);
    // The user's edit replaced the text [from, to) (old positions) by text ending at `end`
    // (new position). CRs before the edit and after it stay with their text; those inside it,
    // and the CR of a CR LF whose LF it removed, go with it.
    void Edited(Pos from, Pos to, Pos end);
    // Makes the room Edited needs for an edit of [.., to) whose new text ends on `endLine`, so
    // that Edited cannot fail: throws std::bad_alloc with the records unchanged.
    void Reserve(Pos to, std::size_t endLine);
    // `count` lines were put in before line `line`: its CRs and those of the lines after it
    // move down with their text.
    void LinesInserted(std::size_t line, std::size_t count);
    void Clear();

    // The columns of a line's CRs, ascending, for a line of `length` bytes: the one at its
    // start, the listed ones, the one before its LF.
    class Columns {
    public:
        std::size_t size() const { return m_start + m_count + m_end; }
        std::size_t operator[](std::size_t j) const {
            if (j < m_start) return 0;
            j -= m_start;
            return j < m_count ? m_others[j].col : m_length;
        }

    private:
        friend class CrRecords;
        std::size_t m_start = 0, m_end = 0, m_count = 0, m_length = 0;
        const Pos* m_others = nullptr;
    };
    Columns ColumnsOf(std::size_t line, std::size_t length) const;
    std::size_t CountIn(std::size_t line) const;
    // The CRs of lines [0, line).
    std::uint64_t CountBefore(std::size_t line) const;
    // What the records take: the packed codes, the list and the block counts.
    std::size_t MemoryBytes() const;

    // Adds at most `max` of line `line`'s device bytes from its byte `offset` on: its text with
    // the CRs put back, then an LF when `lineBreak`. A line's device bytes are its length plus
    // CountIn(line) plus the LF.
    void AppendLineBytes(const LineStore& store, std::size_t line, std::uint64_t offset, std::size_t max,
                         bool lineBreak, std::string& out) const;

private:
    static constexpr std::uint8_t kEnd = 1;   // a CR just before the line's LF
    static constexpr std::uint8_t kStart = 2; // a CR at the line's start
    static constexpr std::size_t kBlockLines = 256;

    std::uint8_t Code(std::size_t line) const {
        return line / 4 < m_codes.size() ? (m_codes[line / 4] >> (line % 4 * 2)) & 3 : 0;
    }
    void SetCode(std::size_t line, std::uint8_t code);
    void Grow(std::size_t bytes); // new bytes read as 0
    void AddCr(std::size_t line, std::size_t col);
    void LineEnded(std::size_t line, std::size_t length);
    // Codes of the lines from `from` on move by `by` lines (the lines they leave read as 0).
    void MoveCodes(std::size_t from, long long by);
    std::size_t UsedLines() const; // up to the last byte of codes that has one
    void ChangedFrom(std::size_t line);
    std::uint64_t CodeCrs(std::size_t from, std::size_t to) const;

    MappedArray<std::uint8_t> m_codes;
    std::vector<Pos> m_others;
    std::vector<Pos> m_moved; // Edited's CRs that move with the text after the edit
    // m_blocks[k]: the CRs in the codes of lines [0, k * kBlockLines).
    mutable std::vector<std::uint64_t> m_blocks;
};

} // namespace tamsel
