// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "text/Cells.h"
#include "text/Latin1.h"

#include <string>
#include <string_view>

namespace tamsel {

void AppendUtf8(std::string& out, char32_t c);

// Text typed, pasted or sent as bytes: the one rule per view. The UTF-8 view gives every
// character its UTF-8 sequence (half a surrogate pair on its own counts as U+FFFD, as in
// ToLatin1) and leaves nothing out; the Latin-1 view is ToLatin1.
Latin1Text ToViewBytes(std::u16string_view text, bool utf8);

// Bytes as they are shown, as UTF-8 text: each character as itself, each byte drawn as a box as
// the character of its number (as the Latin-1 view shows it), escape sequences left out.
void AppendShown(std::string& out, std::string_view bytes, CellRule rule);

} // namespace tamsel
