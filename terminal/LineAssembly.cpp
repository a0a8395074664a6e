#include "LineAssembly.h"

namespace tamsel {

void AssembleLines(LinePane& pane, std::string_view chunk) {
    if (pane.LineCount() == 0) pane.AppendLine({});
    // The pending run is a window into the chunk: bytes since the last LF or CR, not yet written.
    std::size_t runStart = 0;
    auto flush = [&](std::size_t end) {
        if (end > runStart) pane.ExtendLastLine(chunk.substr(runStart, end - runStart));
    };
    for (std::size_t i = 0; i < chunk.size(); ++i) {
        const char byte = chunk[i];
        if (byte == '\n') {
            flush(i);
            pane.AppendLine({});
            runStart = i + 1;
        } else if (byte == '\r') {
            flush(i);
            runStart = i + 1;
        }
    }
    flush(chunk.size());
}

} // namespace tamsel
