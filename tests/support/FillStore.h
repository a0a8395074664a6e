// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "lines/LinePane.h"

#include <string>
#include <vector>

namespace tamsel::test {

// Adds `lines` after what the store (or the pane) holds, one line each.
inline void Fill(LinePane& store, const std::vector<std::string>& lines) {
    for (const std::string& line : lines)
        store.AppendLine(line);
}

} // namespace tamsel::test
