// SPDX-License-Identifier: GPL-3.0-or-later
#include "pane/SpokenLines.h"

#include "access/Announcer.h"
#include "pane/OutputPane.h"
#include "pane/OutputPaneAccessible.h"

#include <QAction>

namespace tamsel {

namespace {
// A longer line is read only this far: nobody listens to a megabyte.
constexpr std::size_t kLongestSpoken = 200;
constexpr std::chrono::milliseconds kNoticeGap(1000);
} // namespace

SpokenLines::SpokenLines(OutputPane* pane)
    : QObject(pane), m_pane(pane), m_newest(new Announcer(pane->window())),
      m_lines(new Announcer(pane->window(), kNoticeGap)) {
    m_readAction = new QAction(tr("Read newest line"), pane);
    m_readAction->setShortcut(QKeySequence(QStringLiteral("Ctrl+L")));
    m_readAction->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    connect(m_readAction, &QAction::triggered, this, [this] { m_newest->Say(NewestLine()); });
    m_speakAction = new QAction(tr("Speak new lines"), pane);
    m_speakAction->setCheckable(true);
    connect(m_speakAction, &QAction::toggled, this, [this](bool on) {
        if (on) m_told = EndedLines(); // from now on, not the lines there already
    });
    pane->addAction(m_readAction);
    pane->addAction(m_speakAction);
    connect(pane, &OutputPane::FrameShown, this, &SpokenLines::LinesShown);
    connect(pane, &OutputPane::Cleared, this, [this] { m_told = 0; });
}

std::size_t SpokenLines::EndedLines() const {
    return m_pane->LineCount() > 0 ? m_pane->LineCount() - 1 : 0;
}

QString SpokenLines::LineText(std::size_t line) const {
    const LineStore& store = m_pane->Store();
    const CellRule rule = m_pane->Rule();
    // Cut at a character's start, not inside a UTF-8 sequence or an escape sequence.
    const std::size_t length = store.LineLength(line) <= kLongestSpoken
                                   ? store.LineLength(line)
                                   : PreviousStop(store.Line(line), kLongestSpoken + 1, rule);
    const QString text = OutputPaneAccessible::TextBetween(store, {line, 0}, {line, length}, rule);
    return text.isEmpty() ? tr("blank") : text;
}

QString SpokenLines::NewestLine() const {
    const std::size_t lines = m_pane->LineCount();
    if (lines == 0) return tr("no lines");
    if (m_pane->Store().LineLength(lines - 1) > 0 || lines == 1) return LineText(lines - 1);
    return LineText(lines - 2);
}

void SpokenLines::LinesShown() {
    m_told = std::min(m_told, EndedLines()); // the user may have joined lines meanwhile
    if (m_speakAction->isChecked() && EndedLines() > m_told)
        m_lines->Say([this] { return NewLinesNotice(); });
}

// Made when spoken: it counts every line that came while the notice waited.
QString SpokenLines::NewLinesNotice() {
    const std::size_t ended = EndedLines();
    if (ended <= m_told) return NewestLine(); // cleared meanwhile
    const std::size_t count = ended - m_told;
    m_told = ended;
    const QString last = LineText(ended - 1);
    return count == 1 ? last : tr("%1 new lines, last: %2").arg(count).arg(last);
}

} // namespace tamsel
