// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "lines/LinePane.h"

#include <string_view>

namespace tamsel {

// Writes one received chunk into the pane: LF ends a line, CR is dropped wherever it stands,
// every other byte is added to the open line (the last line, LinePane.h). Only the last line
// changes, and new lines are added after it.
void AssembleLines(LinePane& pane, std::string_view chunk);

} // namespace tamsel
