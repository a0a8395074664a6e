// SPDX-License-Identifier: GPL-3.0-or-later
#include "send/SendFieldLimit.h"

#include "text/Utf16.h"

#include <algorithm>

namespace tamsel {

std::string FieldFullMessage(std::size_t limit, bool pasted) {
    return "The send field holds at most " + std::to_string(limit) +
           " characters: " + (pasted ? "the rest of what was pasted was left out." : "it is full.");
}

CutEdit CutToFit(std::u16string_view before, std::u16string_view after, std::size_t caret,
                 std::size_t limit) {
    // After typing or a paste the caret stands just after what was inserted, and the text
    // after the caret is the end of the old text; what was inserted starts where the two texts
    // first differ.
    caret = std::min(caret, after.size());
    const std::u16string_view tail = after.substr(caret);
    const std::size_t bound = std::min(caret, before.size() >= tail.size() ? before.size() - tail.size() : 0);
    std::size_t start = 0;
    while (start < bound && before[start] == after[start])
        ++start;
    const std::u16string_view inserted = after.substr(start, caret - start);
    std::size_t room =
        limit > start + tail.size() ? std::min(inserted.size(), limit - start - tail.size()) : 0;
    if (room > 0 && room < inserted.size() && IsHighSurrogate(inserted[room - 1]))
        --room; // its low half was cut
    CutEdit cut;
    cut.text.append(after.substr(0, start)).append(inserted.substr(0, room)).append(tail);
    cut.caret = start + room;
    if (cut.text.size() > limit) { // the caret was not after the insertion: take nothing of it
        cut.text = before.substr(0, limit);
        cut.caret = std::min(start, cut.text.size());
    }
    cut.pasted = inserted.size() > (inserted.size() == 2 && IsHighSurrogate(inserted[0]) ? 2u : 1u);
    return cut;
}

} // namespace tamsel
