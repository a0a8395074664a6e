// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>

class QString;

namespace tamsel {

// Text typed, pasted or set into the pane, as the pane's bytes: CR LF becomes LF, so a pasted
// Windows line end is one line end, and a character without a byte is left out (ToLatin1).
std::string PaneBytes(const QString& text);

} // namespace tamsel
