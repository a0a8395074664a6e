// SPDX-License-Identifier: GPL-3.0-or-later
#include "send/SendFieldLimit.h"

#include <gtest/gtest.h>

namespace tamsel {
namespace {

// A field of at most 10 units: what an edit that went over it keeps.
TEST(CutToFit, KeepsTheTextAroundTheEditAndCutsWhatItInserted) {
    // The caret tells where the insertion ends, so the text after it is old and stays. In the
    // selection row, caret 9 leaves "ab" before and "fghij" after the insertion, 7 units, so 3 of
    // the 7 inserted ones fit and the caret ends at 5.
    const struct {
        const char* name;
        std::u16string before, after;
        std::size_t caret;
        std::u16string kept;
        std::size_t keptCaret;
        bool pasted;
    } rows[] = {
        {"a paste in the middle, starting as the old end does", u"HEAD|TAIL", u"HEAD|TTTTTTAIL", 10,
         u"HEAD|TTAIL", 6, true},
        {"a key typed into a full field", u"abcdefghij", u"abcxdefghij", 4, u"abcdefghij", 3, false},
        {"a paste over a selection", u"abcdefghij", u"ab1234567fghij", 9, u"ab123fghij", 5, true},
        {"never half a surrogate pair", u"abcdefgh", u"abcdefghx\xD83D\xDE00y", 12, u"abcdefghx", 9, true},
        {"a caret that is not after the insertion refuses it", u"abcdefghij", u"aXYZWbcdefghij", 1,
         u"abcdefghij", 0, false},
        {"one character of two units, typed", u"abcdefghij",
         u"\xD83D\xDE00"
         u"abcdefghij",
         2, u"abcdefghij", 0, false},
    };
    for (const auto& row : rows) {
        // The limit counts UTF-16 units. In the surrogate row 2 units are free: x takes one, the
        // pair needs two, so the text stops at 9.
        const CutEdit cut = CutToFit(row.before, row.after, row.caret, 10);
        EXPECT_EQ(cut.text, row.kept) << row.name;
        EXPECT_EQ(cut.caret, row.keptCaret) << row.name;
        EXPECT_EQ(cut.pasted, row.pasted) << row.name;
    }
}

} // namespace
} // namespace tamsel
