// SPDX-License-Identifier: GPL-3.0-or-later
#include "PlainTextPane.h"

#include <QPlainTextEdit>
#include <QTextCursor>
#include <QTextDocument>

namespace tamsel {

// Keeps a list of lines in a QPlainTextEdit, taking each byte as one Latin-1 character, writing at
// the document's end and then moving the edit's own cursor there to keep the newest text in view.
static QString FromBytes(std::string_view bytes) {
    return QString::fromLatin1(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

std::size_t PlainTextPane::LineCount() const {
    const QTextDocument* doc = m_edit->document();
    // Text from ExtendLastLine alone counts as a line, because the document is then not empty.
    if (!m_hasLines && doc->isEmpty()) return 0;
    return static_cast<std::size_t>(doc->blockCount());
}

void PlainTextPane::ExtendLastLine(std::string_view run) {
    QTextCursor cursor(m_edit->document());
    cursor.movePosition(QTextCursor::End);
    cursor.insertText(FromBytes(run));
    ShowCaretAtEnd();
}

void PlainTextPane::AppendLine(std::string_view line) {
    QTextCursor cursor(m_edit->document());
    cursor.movePosition(QTextCursor::End);
    // The first line fills the block an empty document already has.
    if (LineCount() > 0) cursor.insertBlock();
    cursor.insertText(FromBytes(line));
    m_hasLines = true;
    ShowCaretAtEnd();
}

void PlainTextPane::Clear() {
    m_edit->clear();
    m_hasLines = false;
}

void PlainTextPane::ShowCaretAtEnd() {
    m_edit->moveCursor(QTextCursor::End);
    m_edit->ensureCursorVisible();
}

} // namespace tamsel
