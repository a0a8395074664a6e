/*
 * Adds received bytes to a pane line by line; an unfinished line stays last, so the next chunk
 * continues it.
 */
#include "LineAssembly.h"

#include "LineSplit.h"

namespace tamsel {

void AssembleLines(LinePane& pane, std::string_view chunk) {
    if (pane.LineCount() == 0) pane.AppendLine({});
    SplitLines(
        chunk, [&](std::string_view run) { pane.ExtendLastLine(run); }, [&] { pane.AppendLine({}); });
}

} // namespace tamsel
