/*
 * Turns the send field's text into bytes, words the reports shown when a send stops early or the
 * field is full, and trims an edit that went over the field's limit. SendBytes gives one byte per
 * character or throws with nothing returned. CutToFit works only from its arguments, and its
 * `pasted` result has the meaning of FieldFullMessage's flag.
 */
#include "send/SendText.h"

#include "text/Latin1.h"
#include "text/Utf16.h"

#include <algorithm>
#include <cstdio>

namespace tamsel {

// U+20AC takes the three-byte branch and gives E2 82 AC. The value is not checked for being a
// surrogate.
static std::string Utf8(char32_t c) {
    std::string out;
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
    return out;
}

std::string SendBytes(std::u16string_view text) {
    Latin1Text bytes = ToLatin1(text);
    if (const std::optional<char32_t> c = bytes.leftOut) {
        char code[16];
        std::snprintf(code, sizeof code, "U+%04X", static_cast<unsigned>(*c));
        throw ESendText("Nothing was sent: the character \"" + Utf8(*c) + "\" (" + code +
                        ") cannot be sent as one byte. Only characters U+0000 to U+00FF can be sent.");
    }
    // A member is not moved implicitly on return, so without std::move the bytes would be copied.
    return std::move(bytes.bytes);
}

std::string ShortWriteMessage(std::size_t sent, std::size_t total) {
    return "The write time limit ran out: only " + std::to_string(sent) + " of " + std::to_string(total) +
           " bytes were sent.";
}

std::string CancelledSendMessage(std::size_t sent, std::size_t total) {
    return "The send was cancelled: only " + std::to_string(sent) + " of " + std::to_string(total) +
           " bytes were sent.";
}

std::string InterruptedSendMessage(std::size_t sent, std::size_t total) {
    return "The port closed during the send: only " + std::to_string(sent) + " of " + std::to_string(total) +
           " bytes were sent.";
}

std::string FieldFullMessage(std::size_t limit, bool pasted) {
    return "The send field holds at most " + std::to_string(limit) +
           " characters: " + (pasted ? "the rest of what was pasted was left out." : "it is full.");
}

CutEdit CutToFit(std::u16string_view before, std::u16string_view after, std::size_t caret,
                 std::size_t limit) {
    // After typing or a paste the caret ends what was inserted, and the text after it is the
    // old end; what was inserted starts where the two texts first differ.
    caret = std::min(caret, after.size());
    const std::u16string_view tail = after.substr(caret);
    // Keeps the common prefix out of the tail when letters repeat: "aa" to "aaa" with the caret at
    // 2 gives bound 1, so the inserted part is the second "a" and not empty.
    const std::size_t bound = std::min(caret, before.size() >= tail.size() ? before.size() - tail.size() : 0);
    std::size_t start = 0;
    while (start < bound && before[start] == after[start])
        ++start;
    const std::u16string_view inserted = after.substr(start, caret - start);
    // The test comes first because the unsigned subtraction would wrap. With limit 5, pasting
    // "XYZ" into "abcd" at 2 has start 2 and a tail of 2, so room is 1: "abXcd", caret 3.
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
    // Judged on the whole insertion, before the cut; a surrogate pair is two units but one
    // character.
    cut.pasted = inserted.size() > (inserted.size() == 2 && IsHighSurrogate(inserted[0]) ? 2u : 1u);
    return cut;
}

} // namespace tamsel
