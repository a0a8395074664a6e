// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

namespace tamsel {

// A send text that cannot go out as bytes.
class ESendText : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The send field's text (UTF-16) as the bytes to send by the view's rule (ToViewBytes): in
// the Latin-1 view one per character, and a text with a character that has no byte is refused
// whole (ESendText names the character); in the UTF-8 view as UTF-8, never refused.
std::string SendBytes(std::u16string_view text, bool utf8 = false);

} // namespace tamsel
