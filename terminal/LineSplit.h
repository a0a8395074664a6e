#pragma once

#include <cstddef>
#include <string_view>

namespace tamsel {

// The receive line rule, for everyone who splits received bytes into lines: LF ends a line,
// CR is dropped wherever it stands, every other byte belongs to the current line.
// `run(bytes)` gets each stretch of line bytes (never empty), `lineEnd()` each LF, in order.
template <class Run, class LineEnd> void SplitLines(std::string_view chunk, Run&& run, LineEnd&& lineEnd) {
    std::size_t runStart = 0;
    for (std::size_t i = 0; i < chunk.size(); ++i) {
        const char byte = chunk[i];
        if (byte != '\n' && byte != '\r') continue;
        if (i > runStart) run(chunk.substr(runStart, i - runStart));
        if (byte == '\n') lineEnd();
        runStart = i + 1;
    }
    if (chunk.size() > runStart) run(chunk.substr(runStart));
}

} // namespace tamsel
