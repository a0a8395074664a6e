// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "plot/SampleStore.h"

#include <QElapsedTimer>
#include <QWidget>
#include <chrono>
#include <string_view>
#include <vector>

class QCheckBox;
class QLabel;
class QPushButton;
class QVBoxLayout;

namespace tamsel {

class PlotView;

// The "Plot values" window: every number of the received lines since it opened, against time,
// with a legend that shows or hides each series, pause, follow, a y-axis dialog, and CSV and PNG
// export. It keeps its samples while hidden; closing only hides it.
class PlotWindow : public QWidget {
    Q_OBJECT
public:
    using Time = std::chrono::system_clock::time_point;

    explicit PlotWindow(QWidget* parent = nullptr);

    // A line the pane completed, with its arrival.
    void AddLine(std::string_view line, Time when);
    void MarkPortOpened(Time when);
    void MarkCleared(Time when);

    const SampleStore& Store() const { return m_store; }
    PlotView* View() const { return m_view; }
    // Without asking; false (and shown) on failure.
    bool ExportCsv(const QString& path);
    bool ExportPng(const QString& path);
    void AskYAxis();

protected:
    void showEvent(QShowEvent* event) override;

private:
    // The summary and legend follow the data at most once a second: laying out text costs more
    // than drawing the plot.
    static constexpr qint64 kRefreshMs = 1000;
    void RefreshSoon();
    void Refresh();
    void AddLegendEntries();
    void AskExportCsv();
    void AskExportPng();
    void Failed(const QString& message);

    SampleStore m_store;
    PlotView* m_view;
    QPushButton* m_pause;
    QVBoxLayout* m_legend;
    std::vector<QCheckBox*> m_entries;
    QLabel* m_summary;
    bool m_outOfMemory = false;
    bool m_refreshQueued = false;
    QElapsedTimer m_sinceRefresh;
};

} // namespace tamsel
