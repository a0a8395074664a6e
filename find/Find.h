// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "lines/LineStore.h"

#include <array>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace tamsel {

// Searching the line store's bytes for a byte string. A match lies within one line: it never
// spans a line break. Case-insensitive matching folds ASCII and Latin-1 letters. Where escape
// sequences are hidden (the colours view), the text as shown is searched: a match may have
// escapes between its bytes, and begins and ends at shown bytes.
//
// A search runs in steps of bounded work, so a caller on the GUI thread can spread a long
// search over several turns of the event loop. Between steps the store may grow at its end
// (received text); any other change to it needs a new search.
class Find {
public:
    using Pos = LineStore::Pos;
    struct Match {
        Pos begin;
        Pos end;
    };
    enum class Status { Running, Found, NotFound };

    // Forward: the first match starting at or after `origin`, then, wrapping, the first one
    // from the top. Backward: the last match ending at or before `origin`, then, wrapping, the
    // last one from the bottom. An empty needle finds nothing. In UTF-8 text (`utf8`) only ASCII
    // letters are folded.
    Find(std::string needle, bool ignoreCase, bool backward, Pos origin, bool skipEscapes = false,
         bool utf8 = false);

    // Scans about `budget` bytes (each line visited counts as a few more).
    Status Step(const LineStore& store, std::size_t budget);
    // Steps until the search ends.
    Status Run(const LineStore& store);

    const Match& Result() const { return m_match; }
    bool Wrapped() const { return m_status == Status::Found && m_wrapped; }

    // The byte a case-insensitive search compares: ASCII and Latin-1 capitals as small letters.
    static unsigned char Fold(unsigned char byte);

    static constexpr std::size_t kStepBytes = 8 << 20;

private:
    void Start(const LineStore& store);
    bool StepForward(const LineStore& store, std::size_t& budget);
    bool StepBackward(const LineStore& store, std::size_t& budget);
    // Line by line over the text with its escape sequences left out.
    bool StepShown(const LineStore& store, std::size_t& budget);
    bool MatchInShown(std::string_view line, std::size_t index);
    // Takes a hit in the run of lines [first, last] unless it runs into the next line.
    bool Matched(const LineStore& store, const char* hit, std::size_t first, std::size_t last);

    std::string m_needle; // folded when ignoring case
    bool m_backward;
    bool m_skipEscapes;
    Pos m_origin;
    const std::array<unsigned char, 256>* m_fold; // the byte folding that ignores case, or none
    bool m_started = false;
    bool m_wrapped = false;
    // Starts still to try: [m_cursor, m_stop) forward, [m_stop, m_cursor) backward.
    Pos m_cursor;
    Pos m_stop;
    bool m_stopAtEnd = false; // m_stop follows the store's end as it grows
    Pos m_cursor0;            // backward: where the first pass began
    Status m_status = Status::Running;
    Match m_match;
    std::string m_shown;                                     // StepShown: a line's shown bytes
    std::vector<std::pair<std::size_t, std::size_t>> m_runs; // runs of them: shown index, column
};

} // namespace tamsel
