// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tamsel {

// What the send field says when an edit did not fit into its `limit` characters: a paste
// (more than one character inserted) was cut, a typed character was refused.
std::string FieldFullMessage(std::size_t limit, bool pasted);

// An edit (typing or a paste, which leave `caret` after what they inserted) that took the field
// from `before` to `after`, more than `limit` UTF-16 units long, cut to fit: the text around
// the edit stays whole and only the end of what it inserted is left out, never half a
// surrogate pair. `caret` is then just after what was kept of it. An edit whose caret is
// elsewhere is refused whole.
struct CutEdit {
    std::u16string text;
    std::size_t caret = 0;
    bool pasted = false; // more than one character was inserted
};
CutEdit CutToFit(std::u16string_view before, std::u16string_view after, std::size_t caret, std::size_t limit);

} // namespace tamsel
