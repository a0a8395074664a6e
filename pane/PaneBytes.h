// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>

class QString;

namespace tamsel {

// Text typed, pasted or set into the pane, as the pane's bytes: CR LF becomes LF, so a pasted
// Windows line end is one line end; then the view's rule (ToViewBytes): in the Latin-1 view a
// character without a byte is left out, in the UTF-8 view every character is its UTF-8.
std::string PaneBytes(const QString& text, bool utf8 = false);

} // namespace tamsel
