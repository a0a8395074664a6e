// SPDX-License-Identifier: GPL-3.0-or-later
#include "pane/AttributeCheckpoints.h"

namespace tamsel {

namespace {

Attributes Scan(const LineStore& store, Attributes a, std::size_t from, std::size_t to, CellRule rule) {
    for (std::size_t line = from; line < to; ++line)
        a = AfterLine(a, store.Line(line), rule);
    return a;
}

} // namespace

Attributes AttributeCheckpoints::AtLineStart(const LineStore& store, std::size_t line, CellRule rule) {
    if (!rule.escapes) return {};
    if (rule != m_rule) {
        m_rule = rule;
        Invalidate(0);
    }
    if (m_marks.empty()) m_marks.emplace_back();
    const std::size_t mark = line / kSpacing;
    while (m_marks.size() <= mark) {
        const std::size_t from = (m_marks.size() - 1) * kSpacing;
        m_marks.push_back(Scan(store, m_marks.back(), from, from + kSpacing, rule));
    }
    const bool fromLast = m_lastLine != SIZE_MAX && m_lastLine <= line && m_lastLine >= mark * kSpacing;
    const std::size_t from = fromLast ? m_lastLine : mark * kSpacing;
    m_last = Scan(store, fromLast ? m_last : m_marks[mark], from, line, rule);
    m_lastLine = line;
    return m_last;
}

void AttributeCheckpoints::Invalidate(std::size_t line) {
    // The mark at the start of a line depends only on the lines before it.
    const std::size_t keep = line / kSpacing + 1;
    if (m_marks.size() > keep) m_marks.resize(keep);
    // An answer for `line` itself stays, since it too depends only on the lines before.
    if (m_lastLine != SIZE_MAX && m_lastLine > line) m_lastLine = SIZE_MAX;
}

} // namespace tamsel
