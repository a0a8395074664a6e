// SPDX-License-Identifier: GPL-3.0-or-later
#include "find/Find.h"

#include "text/Cells.h"

#include <algorithm>
#include <array>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace tamsel {

namespace {

// A line visited costs this much of a step's budget on top of its bytes.
constexpr std::size_t kLineCost = 8;
// A byte of the text as shown costs this many of the plain scan's budget: copied between the
// escapes and searched without SIMD it takes about ten times as long, so a step stays as short.
constexpr std::size_t kShownCost = 10;

using FoldTable = std::array<unsigned char, 256>;

constexpr FoldTable MakeFoldTable(bool latin1) {
    FoldTable table{};
    for (int c = 0; c < 256; ++c) {
        const bool asciiCapital = c >= 'A' && c <= 'Z';
        const bool latin1Capital = c >= 0xC0 && c <= 0xDE && c != 0xD7; // 0xD7 is the multiplication sign
        table[static_cast<std::size_t>(c)] =
            static_cast<unsigned char>(asciiCapital || (latin1 && latin1Capital) ? c + 0x20 : c);
    }
    return table;
}
constexpr FoldTable kFold = MakeFoldTable(true);
// In UTF-8 text the bytes from 0x80 on are parts of characters: folding them as Latin-1 letters
// would make one character's bytes match another's (a lead byte 0xC3 as 0xE3).
constexpr FoldTable kFoldAscii = MakeFoldTable(false);

// The capital of a folded letter; the byte itself when it has none.
unsigned char Capital(const FoldTable& fold, unsigned char c) {
    const unsigned char up = static_cast<unsigned char>(c - 0x20);
    return c >= 0x20 && fold[up] == c && up != c ? up : c;
}

// What a scan compares: the needle and the two forms of its first and last bytes.
struct Needle {
    const unsigned char* bytes;
    std::size_t size;
    const FoldTable* fold; // none: the bytes as they are
    unsigned char first[2];
    unsigned char last[2];

    Needle(const std::string& folded, const FoldTable* foldTable)
        : bytes(reinterpret_cast<const unsigned char*>(folded.data())), size(folded.size()), fold(foldTable) {
        first[0] = bytes[0];
        last[0] = bytes[size - 1];
        first[1] = fold ? Capital(*fold, first[0]) : first[0];
        last[1] = fold ? Capital(*fold, last[0]) : last[0];
    }

    bool At(const char* at) const {
        if (!fold) return std::memcmp(at, bytes, size) == 0;
        const auto* p = reinterpret_cast<const unsigned char*>(at);
        for (std::size_t i = 0; i < size; ++i)
            if ((*fold)[p[i]] != bytes[i]) return false;
        return true;
    }

    bool Ends(const char* at) const {
        const auto a = static_cast<unsigned char>(at[0]);
        const auto b = static_cast<unsigned char>(at[size - 1]);
        return (a == first[0] || a == first[1]) && (b == last[0] || b == last[1]);
    }
};

#if defined(__SSE2__)
// Bit i set: the needle's first and last bytes fit at p + i. Reads 16 + size - 1 bytes.
unsigned Candidates(const Needle& n, const char* p) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + n.size - 1));
    auto is = [](__m128i v, unsigned char x, unsigned char y) {
        return _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8(static_cast<char>(x))),
                            _mm_cmpeq_epi8(v, _mm_set1_epi8(static_cast<char>(y))));
    };
    return static_cast<unsigned>(
        _mm_movemask_epi8(_mm_and_si128(is(a, n.first[0], n.first[1]), is(b, n.last[0], n.last[1]))));
}
constexpr std::ptrdiff_t kBlock = 16;
#endif

// The first match starting in [from, to); the bytes up to to + size - 1 are readable.
const char* ScanForward(const Needle& n, const char* from, const char* to) {
    const char* p = from;
#if defined(__SSE2__)
    for (; to - p >= kBlock; p += kBlock)
        for (unsigned mask = Candidates(n, p); mask != 0; mask &= mask - 1) {
            const char* hit = p + __builtin_ctz(mask);
            if (n.At(hit)) return hit;
        }
#endif
    for (; p < to; ++p)
        if (n.Ends(p) && n.At(p)) return p;
    return nullptr;
}

// The last match starting in [from, to); the bytes up to to + size - 1 are readable.
const char* ScanBackward(const Needle& n, const char* from, const char* to) {
    const char* p = to;
#if defined(__SSE2__)
    for (; p - from >= kBlock;) {
        p -= kBlock;
        for (unsigned mask = Candidates(n, p); mask != 0;) {
            const int bit = 31 - __builtin_clz(mask);
            if (n.At(p + bit)) return p + bit;
            mask &= ~(1u << bit);
        }
    }
#endif
    while (p > from) {
        --p;
        if (n.Ends(p) && n.At(p)) return p;
    }
    return nullptr;
}

// The position of a byte of a run of adjacent lines [first, last]; at a line start shared
// with empty lines before it, the last of them.
LineStore::Pos PosOf(const LineStore& store, const char* at, std::size_t first, std::size_t last) {
    std::size_t lo = first, hi = last; // the answer is in [lo, hi]
    while (lo < hi) {
        const std::size_t mid = lo + (hi - lo + 1) / 2;
        if (store.Line(mid).data() <= at)
            lo = mid;
        else
            hi = mid - 1;
    }
    return {lo, static_cast<std::size_t>(at - store.Line(lo).data())};
}

} // namespace

unsigned char Find::Fold(unsigned char byte) {
    return kFold[byte];
}

Find::Find(std::string needle, bool ignoreCase, bool backward, Pos origin, bool skipEscapes, bool utf8)
    : m_needle(std::move(needle)), m_backward(backward), m_skipEscapes(skipEscapes), m_origin(origin),
      m_fold(!ignoreCase ? nullptr
             : utf8      ? &kFoldAscii
                         : &kFold) {
    if (m_fold)
        for (char& c : m_needle)
            c = static_cast<char>((*m_fold)[static_cast<unsigned char>(c)]);
}

Find::Status Find::Run(const LineStore& store) {
    while (Step(store, kStepBytes) == Status::Running) {
    }
    return m_status;
}

Find::Status Find::Step(const LineStore& store, std::size_t budget) {
    if (m_status != Status::Running) return m_status;
    if (m_needle.empty() || store.LineCount() == 0) return m_status = Status::NotFound;
    if (!m_started) Start(store);
    if (m_stopAtEnd) m_stop = store.End();

    for (;;) {
        if (m_skipEscapes ? StepShown(store, budget)
            : m_backward  ? StepBackward(store, budget)
                          : StepForward(store, budget))
            return m_status = Status::Found;
        const bool passDone = m_backward ? !(m_stop < m_cursor) : !(m_cursor < m_stop);
        if (!passDone) return m_status; // the budget is spent
        if (m_wrapped) return m_status = Status::NotFound;

        // The part before the origin (forward) or after it (backward), from the other end.
        m_wrapped = true;
        m_stopAtEnd = false;
        if (m_backward) {
            m_stop = m_cursor0;
            m_cursor = store.End();
        } else {
            m_stop = m_origin;
            m_cursor = {};
        }
    }
}

void Find::Start(const LineStore& store) {
    m_started = true;
    if (m_origin.line >= store.LineCount())
        m_origin = store.End();
    else
        m_origin.col = std::min(m_origin.col, store.LineLength(m_origin.line));
    if (m_backward) {
        // A match ending at or before the origin starts this far before it.
        // A match ending at or before the origin starts this far before it (StepShown looks at
        // where matches end itself).
        const std::size_t reach = m_skipEscapes ? 0 : m_needle.size() - 1;
        m_cursor0 = {m_origin.line, m_origin.col > reach ? m_origin.col - reach : 0};
        m_cursor = m_cursor0;
        m_stop = {};
    } else {
        m_cursor = m_origin;
        m_stopAtEnd = true;
    }
}

bool Find::Matched(const LineStore& store, const char* hit, std::size_t first, std::size_t last) {
    const Pos at = PosOf(store, hit, first, last);
    if (at.col + m_needle.size() > store.LineLength(at.line)) return false; // runs into the next line
    m_match = {at, {at.line, at.col + m_needle.size()}};
    return true;
}

// Forward: a match starting in [m_cursor, m_stop); backward: one ending after m_stop and at
// or before m_cursor, both on this line. (Wrapped backward, m_stop is the origin: a match around
// it is found then, as it is when escapes are not skipped.)
bool Find::MatchInShown(std::string_view line, std::size_t index) {
    // The shown bytes are runs between escapes, copied whole; m_runs notes where each run
    // starts among them and in the line.
    m_shown.clear();
    m_runs.clear();
    const CellRule escapes{false, true};
    for (std::size_t i = 0; i < line.size();) {
        const void* esc = std::memchr(line.data() + i, 0x1B, line.size() - i);
        const std::size_t stop =
            esc ? static_cast<std::size_t>(static_cast<const char*>(esc) - line.data()) : line.size();
        const Cell c = stop < line.size() ? CellAt(line, stop, escapes) : Cell{};
        const std::size_t end = stop < line.size() && c.kind != Cell::Kind::Escape ? stop + 1 : stop;
        if (end > i) {
            m_runs.push_back({m_shown.size(), i});
            m_shown.append(line.substr(i, end - i));
        }
        i = end == stop && stop < line.size() ? stop + c.bytes : end;
    }
    if (m_fold)
        for (char& ch : m_shown)
            ch = static_cast<char>((*m_fold)[static_cast<unsigned char>(ch)]);
    const auto columnOf = [&](std::size_t at) {
        const auto run = std::upper_bound(m_runs.begin(), m_runs.end(), std::pair{at, SIZE_MAX}) - 1;
        return run->second + (at - run->first);
    };
    const std::size_t n = m_needle.size();
    if (m_shown.size() < n) return false;
    const std::size_t low =
        index == (m_backward ? m_stop : m_cursor).line ? (m_backward ? m_stop : m_cursor).col : 0;
    const std::size_t high = index == (m_backward ? m_cursor : m_stop).line
                                 ? (m_backward ? m_cursor : m_stop).col
                                 : line.size() + 1;
    const auto take = [&](std::size_t at) {
        const std::size_t begin = columnOf(at), end = columnOf(at + n - 1) + 1;
        if (m_backward ? end <= low || end > high : begin < low || begin >= high) return false;
        m_match = {{index, begin}, {index, end}};
        return true;
    };
    if (m_backward) {
        for (std::size_t at = m_shown.rfind(m_needle); at != std::string::npos;
             at = at == 0 ? std::string::npos : m_shown.rfind(m_needle, at - 1))
            if (take(at)) return true;
        return false;
    }
    for (std::size_t at = m_shown.find(m_needle); at != std::string::npos;
         at = m_shown.find(m_needle, at + 1))
        if (take(at)) return true;
    return false;
}

bool Find::StepShown(const LineStore& store, std::size_t& budget) {
    while ((m_backward ? m_stop < m_cursor : m_cursor < m_stop) && budget > 0) {
        const std::size_t line = m_cursor.line;
        const std::string_view text = store.Line(line);
        budget -= std::min(budget, kShownCost * text.size() + kLineCost);
        if (MatchInShown(text, line)) return true;
        if (line == m_stop.line)
            m_cursor = m_stop;
        else
            m_cursor = m_backward ? Pos{line - 1, store.LineLength(line - 1)} : Pos{line + 1, 0};
    }
    return false;
}

bool Find::StepForward(const LineStore& store, std::size_t& budget) {
    const Needle needle(m_needle, m_fold);
    const std::size_t reach = m_needle.size() - 1;
    while (m_cursor < m_stop && budget > 0) {
        // Lines adjacent in memory are scanned as one run.
        const std::size_t first = m_cursor.line;
        const std::string_view firstLine = store.Line(first);
        const char* base = firstLine.data() + m_cursor.col;
        const char* lastData = firstLine.data();
        const char* end = firstLine.data() + firstLine.size();
        std::size_t last = first;
        while (last < m_stop.line &&
               static_cast<std::size_t>(end - base) + kLineCost * (last - first) < budget) {
            const std::string_view next = store.Line(last + 1);
            if (next.data() != end) break;
            ++last;
            lastData = next.data();
            end += next.size();
        }
        const std::size_t span = static_cast<std::size_t>(end - base);
        std::size_t starts = span > reach ? span - reach : 0;
        if (last == m_stop.line)
            starts = std::min(starts, static_cast<std::size_t>(lastData + m_stop.col - base));
        const bool capped = starts > budget;
        if (capped) starts = budget;

        for (const char* hit = ScanForward(needle, base, base + starts); hit != nullptr;
             hit = ScanForward(needle, hit + 1, base + starts))
            if (Matched(store, hit, first, last)) return true;

        budget -= std::min(budget, starts + kLineCost * (last - first + 1));
        if (capped)
            m_cursor = PosOf(store, base + starts, first, last);
        else if (last == m_stop.line)
            m_cursor = m_stop;
        else
            m_cursor = {last + 1, 0};
    }
    return false;
}

bool Find::StepBackward(const LineStore& store, std::size_t& budget) {
    const Needle needle(m_needle, m_fold);
    const std::size_t reach = m_needle.size() - 1;
    while (m_stop < m_cursor && budget > 0) {
        const std::size_t last = m_cursor.line;
        const std::string_view lastLine = store.Line(last);
        const char* end = lastLine.data() + lastLine.size();
        const char* base = lastLine.data();
        std::size_t first = last;
        while (first > m_stop.line &&
               m_cursor.col + static_cast<std::size_t>(lastLine.data() - base) + kLineCost * (last - first) <
                   budget) {
            const std::string_view prev = store.Line(first - 1);
            if (prev.data() + prev.size() != base) break;
            --first;
            base = prev.data();
        }
        const std::size_t span = static_cast<std::size_t>(end - base);
        const std::size_t high = std::min(static_cast<std::size_t>(lastLine.data() - base) + m_cursor.col,
                                          span > reach ? span - reach : 0);
        std::size_t low = first == m_stop.line ? std::min(m_stop.col, high) : 0;
        const bool capped = high - low > budget;
        if (capped) low = high - budget;

        for (const char* hit = ScanBackward(needle, base + low, base + high); hit != nullptr;
             hit = ScanBackward(needle, base + low, hit))
            if (Matched(store, hit, first, last)) return true;

        budget -= std::min(budget, high - low + kLineCost * (last - first + 1));
        if (capped)
            m_cursor = PosOf(store, base + low, first, last);
        else if (first == m_stop.line)
            m_cursor = m_stop;
        else
            m_cursor = {first - 1, store.LineLength(first - 1)};
    }
    return false;
}

} // namespace tamsel
