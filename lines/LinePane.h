// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <string_view>

namespace tamsel {

// The output pane as the receive rule sees it: an ordered list of byte lines, one character per
// byte. The last line is the open line: no line end has come for it yet, so received bytes are
// added to it until an LF comes, which adds a new, empty open line after it.
class LinePane {
public:
    virtual ~LinePane() = default;

    virtual std::size_t LineCount() const = 0;
    // Replaces the last line by the last line followed by `run` (there is a last line).
    virtual void ExtendLastLine(std::string_view run) = 0;
    virtual void AppendLine(std::string_view line) = 0;
    virtual void Clear() = 0;
};

} // namespace tamsel
