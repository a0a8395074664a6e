// SPDX-License-Identifier: GPL-3.0-or-later
// The window's side of the plot: its menu entry, and the lines and events it is given.
#include "app/TamselMain.h"

#include "pane/ArrivalColumn.h"
#include "pane/OutputPane.h"
#include "plot/PlotWindow.h"

#include <QAction>

namespace tamsel {

void TMainForm::AddPlotAction() {
    PlotValuesAction = new QAction(tr("Plot values\u2026"), SerialIn);
    PlotValuesAction->setShortcut(QKeySequence(QStringLiteral("Ctrl+P")));
    PlotValuesAction->setShortcutContext(Qt::WidgetShortcut); // in the pane only
    connect(PlotValuesAction, &QAction::triggered, this, [this] { ShowPlot(); });
    SerialIn->addAction(PlotValuesAction);
}

PlotWindow* TMainForm::ShowPlot() {
    if (!m_plot) {
        m_plot = new PlotWindow(this);
        // What the pane already holds, each complete line at its arrival; typed lines have none.
        const LineStore& lines = SerialIn->Store();
        for (std::size_t line = 0; line + 1 < lines.LineCount(); ++line)
            if (const auto when = m_arrivals->Times().TimeOf(line)) m_plot->AddLine(lines.Line(line), *when);
        connect(SerialIn, &OutputPane::Cleared, m_plot,
                [this] { m_plot->MarkCleared(std::chrono::system_clock::now()); });
    }
    m_plot->show();
    m_plot->raise();
    m_plot->activateWindow();
    return m_plot;
}

void TMainForm::FeedPlot(std::size_t linesBefore) {
    // The open line of before and every line after it but the new open line are complete now.
    const LineStore& lines = SerialIn->Store();
    for (std::size_t line = linesBefore == 0 ? 0 : linesBefore - 1; line + 1 < lines.LineCount(); ++line)
        m_plot->AddLine(lines.Line(line), ComPort1.ReadArrival());
}

void TMainForm::MarkPortOpened() {
    if (m_plot) m_plot->MarkPortOpened(std::chrono::system_clock::now());
}

} // namespace tamsel
