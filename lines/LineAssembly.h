#pragma once

#include "lines/LinePane.h"

#include <string_view>

namespace tamsel {

// Writes one received chunk into the pane: LF ends a line, CR is dropped wherever it stands,
// every other byte joins the open line. Only the last line changes and lines are appended.
void AssembleLines(LinePane& pane, std::string_view chunk);

} // namespace tamsel
