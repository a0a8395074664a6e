// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "lines/LinePane.h"

class QPlainTextEdit;

namespace tamsel {

// The line list over a QPlainTextEdit, one block per line: the pane the program had before
// OutputPane, kept so the benchmark can show both in one run.
class PlainTextPane : public LinePane {
public:
    explicit PlainTextPane(QPlainTextEdit* edit) : m_edit(edit) {}

    std::size_t LineCount() const override;
    void ExtendLastLine(std::string_view run) override;
    void AppendLine(std::string_view line) override;
    void Clear() override;

private:
    void ShowCaretAtEnd();

    QPlainTextEdit* m_edit;
    // A QTextDocument always has one block; this tells zero lines from one empty line.
    bool m_hasLines = false;
};

} // namespace tamsel
