#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

namespace tamsel {

class ESendText : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The send field's characters as bytes, one byte per character (U+0000..U+00FF). A character
// that has no single byte raises ESendText naming it; nothing is ever replaced.
std::string SendBytes(std::u32string_view text);

// The report for a send whose write ran out of time: `sent` of the send's `total` bytes (text
// and terminator) went out.
std::string ShortWriteMessage(std::size_t sent, std::size_t total);

// The report for a send the user cancelled (or ended by closing the port): what went out.
std::string CancelledSendMessage(std::size_t sent, std::size_t total);

// The report for a send that ended because the port closed under it (the device went away).
std::string InterruptedSendMessage(std::size_t sent, std::size_t total);

// What the send field says when a paste did not fit into its `limit` characters.
std::string FieldFullMessage(std::size_t limit);

} // namespace tamsel
