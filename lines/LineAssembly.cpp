// SPDX-License-Identifier: GPL-3.0-or-later
#include "lines/LineAssembly.h"

#include "lines/LineSplit.h"

namespace tamsel {

void AssembleLines(LinePane& pane, std::string_view chunk) {
    if (pane.LineCount() == 0) pane.AppendLine({});
    // The empty line an LF adds is added with the text that follows it, in one call, when
    // that text comes in the same chunk: half the pane calls for a stream of short lines.
    bool lineOwed = false;
    SplitLines(
        chunk,
        [&](std::string_view run) {
            if (lineOwed)
                pane.AppendLine(run);
            else
                pane.ExtendLastLine(run);
            lineOwed = false;
        },
        [&] {
            if (lineOwed) pane.AppendLine({});
            lineOwed = true;
        });
    if (lineOwed) pane.AppendLine({});
}

} // namespace tamsel
