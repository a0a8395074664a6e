// SPDX-License-Identifier: GPL-3.0-or-later
#include "pane/ArrivalColumn.h"

#include "pane/OutputPane.h"

#include <QAction>
#include <QPainter>

namespace tamsel {

namespace {

// Keeps an arrival time for the pane's lines and draws it in the gutter when the menu action is
// on. The pane's edit and clear signals go straight to m_times, but a delivery needs two calls
// around it: Lines() before the text goes in, then Received() with that snapshot once it is in.
// The gutter and Prefix() both take their text from ClockOf(), which formats a time again only
// when it differs from the last one.
const std::string kNoClock = "            "; // as wide as "HH:MM:SS.mmm"

} // namespace

ArrivalColumn::ArrivalColumn(OutputPane* pane) : QObject(pane), m_pane(pane) {
    auto* show = new QAction(tr("Show arrival times"), pane);
    show->setCheckable(true);
    connect(show, &QAction::toggled, this, &ArrivalColumn::ShowGutter);
    pane->addAction(show);

    connect(pane, &OutputPane::UserEdit, this,
            [this](LineStore::Pos from, LineStore::Pos removedTo, LineStore::Pos insertedTo) {
                m_times.Edited(from.line, removedTo.line, insertedTo.line);
            });
    connect(pane, &OutputPane::Cleared, this, [this] { m_times.Clear(); });
}

// The second value is true when there is no line yet or the last one is still empty. The count is
// tested first because count - 1 would wrap around at zero.
ArrivalTimes::Lines ArrivalColumn::Lines() const {
    const std::size_t count = m_pane->LineCount();
    return {count, count == 0 || m_pane->Store().LineLength(count - 1) == 0};
}

void ArrivalColumn::Received(ArrivalTimes::Lines before, ArrivalTimes::Time when) {
    m_times.Received(before, Lines(), when);
}

// The result refers to kNoClock or m_cachedText, so a later call for a line with another time
// changes the text behind it.
const std::string& ArrivalColumn::ClockOf(std::size_t line) {
    const std::optional<ArrivalTimes::Time> time = m_times.TimeOf(line);
    if (!time) return kNoClock;
    if (time != m_cachedTime) {
        m_cachedText = LocalClockText(*time);
        m_cachedTime = time;
    }
    return m_cachedText;
}

std::string ArrivalColumn::Prefix(std::size_t line) {
    return ClockOf(line) + ' ';
}

void ArrivalColumn::ShowGutter(bool on) {
    if (!on) return m_pane->SetGutter(0, {});
    const QFontMetrics metrics(m_pane->font());
    const int padding = metrics.horizontalAdvance(QLatin1Char(' '));
    const int width = metrics.horizontalAdvance(QStringLiteral("00:00:00.000")) + 2 * padding;
    m_pane->SetGutter(width, [this, padding](QPainter& p, const QRect& row, std::size_t line) {
        const std::string& clock = ClockOf(line);
        p.save();
        p.setPen(m_pane->palette().color(QPalette::PlaceholderText));
        p.drawText(row.adjusted(padding, 0, -padding, 0), Qt::AlignLeft | Qt::AlignVCenter,
                   QString::fromLatin1(clock.data(), static_cast<qsizetype>(clock.size())));
        p.restore();
    });
}

} // namespace tamsel
