// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QKeyEvent>
#include <QKeySequence>
#include <optional>

namespace tamsel {

// A caret movement key of the pane: which move (as its QKeySequence::MoveTo... key), and
// whether it extends the selection (its Select... twin).
struct MoveKey {
    QKeySequence::StandardKey move;
    bool select;
};

inline std::optional<MoveKey> MoveKeyOf(const QKeyEvent* e) {
    static const QKeySequence::StandardKey pairs[][2] = {
        {QKeySequence::MoveToNextChar, QKeySequence::SelectNextChar},
        {QKeySequence::MoveToPreviousChar, QKeySequence::SelectPreviousChar},
        {QKeySequence::MoveToNextLine, QKeySequence::SelectNextLine},
        {QKeySequence::MoveToPreviousLine, QKeySequence::SelectPreviousLine},
        {QKeySequence::MoveToStartOfLine, QKeySequence::SelectStartOfLine},
        {QKeySequence::MoveToEndOfLine, QKeySequence::SelectEndOfLine},
        {QKeySequence::MoveToStartOfDocument, QKeySequence::SelectStartOfDocument},
        {QKeySequence::MoveToEndOfDocument, QKeySequence::SelectEndOfDocument},
        {QKeySequence::MoveToNextPage, QKeySequence::SelectNextPage},
        {QKeySequence::MoveToPreviousPage, QKeySequence::SelectPreviousPage},
    };
    for (const auto& pair : pairs) {
        if (e->matches(pair[1])) return MoveKey{pair[0], true};
        if (e->matches(pair[0])) return MoveKey{pair[0], false};
    }
    return std::nullopt;
}

} // namespace tamsel
