#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

namespace tamsel {

class ESendText : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The send field's text (UTF-16) as the bytes to send, one per character (ToLatin1). A text
// with a character that has no byte is refused whole: ESendText names the character.
std::string SendBytes(std::u16string_view text);

// The report for a send whose write ran out of time: `sent` of the send's `total` bytes (text
// and terminator) went out.
std::string ShortWriteMessage(std::size_t sent, std::size_t total);

// The report for a send the user cancelled (or ended by closing the port): what went out.
std::string CancelledSendMessage(std::size_t sent, std::size_t total);

// The report for a send that ended because the port closed under it (the device went away).
std::string InterruptedSendMessage(std::size_t sent, std::size_t total);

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
