// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <cstring>
#include <string_view>

namespace tamsel {

// The first `byte` in [from, to), or null. Short lines are common: the first bytes are looked
// at one by one, as a call to memchr costs more than that; past them, memchr takes many at once.
inline const char* FindByte(const char* from, const char* to, char byte) {
    const char* const near = to - from > 16 ? from + 16 : to;
    for (; from < near; ++from)
        if (*from == byte) return from;
    return from == to
               ? nullptr
               : static_cast<const char*>(std::memchr(from, byte, static_cast<std::size_t>(to - from)));
}

enum class CarriageReturn {
    Dropped,  // the receive line rule
    EndsLine, // as an LF does: CR LF is then a line and an empty one
};

// Splits received bytes into lines. By default it is the receive line rule, for everyone who
// shows received lines: LF ends a line, CR is dropped wherever it stands, every other byte
// belongs to the current line. `run(bytes)` gets each stretch of line bytes (never empty),
// `lineEnd()` each line end, in order. A chunk without CR (the usual case) is searched for LF only.
template <CarriageReturn kCr = CarriageReturn::Dropped, class Run, class LineEnd>
void SplitLines(std::string_view chunk, Run&& run, LineEnd&& lineEnd) {
    const char* p = chunk.data();
    const char* const end = p + chunk.size();
    if constexpr (kCr == CarriageReturn::EndsLine) {
        while (p < end) {
            const char* stop = p;
            while (stop < end && *stop != '\n' && *stop != '\r')
                ++stop;
            if (stop > p) run(std::string_view(p, static_cast<std::size_t>(stop - p)));
            if (stop == end) return;
            lineEnd();
            p = stop + 1;
        }
        return;
    }
    const bool hasCr = std::memchr(p, '\r', chunk.size()) != nullptr;
    while (p < end) {
        const char* const lf = FindByte(p, end, '\n');
        const char* const stop = lf ? lf : end;
        while (hasCr && p < stop) {
            const char* const cr = FindByte(p, stop, '\r');
            if (!cr) break;
            if (cr > p) run(std::string_view(p, static_cast<std::size_t>(cr - p)));
            p = cr + 1;
        }
        if (stop > p) run(std::string_view(p, static_cast<std::size_t>(stop - p)));
        if (!lf) return;
        lineEnd();
        p = lf + 1;
    }
}

} // namespace tamsel
