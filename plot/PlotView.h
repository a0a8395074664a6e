// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "plot/SampleStore.h"

#include <QImage>
#include <QWidget>
#include <cstdint>
#include <optional>
#include <vector>

namespace tamsel {

// Draws a SampleStore's series against time. By default it follows: the right edge is the
// newest row. The wheel zooms the time axis, a drag pans, Home follows again, and pausing
// freezes the view while rows keep coming. Each frame costs O(pixel columns x series): per
// column, the rows it covers come from two searches and their min/max from the pyramid, so a
// one-sample spike shows at any zoom. Painting changes nothing but the automatic y range it finds.
class PlotView : public QWidget {
    Q_OBJECT
public:
    explicit PlotView(const SampleStore& store, QWidget* parent = nullptr);

    // Rows were added: repaint soon, unless paused.
    void Grew();
    void SetPaused(bool paused);
    bool Paused() const { return m_paused; }
    void Follow(); // Home: unpause and show the newest rows
    bool Following() const { return m_following; }
    void SetShown(std::size_t series, bool shown);
    bool Shown(std::size_t series) const { return series >= m_hidden.size() || !m_hidden[series]; }
    // Fixed y range, or nothing for automatic.
    void SetFixedY(std::optional<std::pair<double, double>> range);
    std::optional<std::pair<double, double>> FixedY() const { return m_fixedY; }
    // Zooms by `factor` (< 1 narrows) about the time at x; following keeps the right edge.
    void Zoom(double factor, int x);
    void Pan(int dx); // pixels; positive moves toward later times
    std::int64_t SpanMicros() const { return m_span; }
    // The y range in view, as painted (after a paint).
    std::pair<double, double> YRange() const { return {m_yLo, m_yHi}; }
    // Series, latest value, min and max in view, for reading aloud.
    QString Summary() const;
    QRect PlotArea() const;

signals:
    void ViewChanged();

protected:
    void paintEvent(QPaintEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    struct Column {
        std::size_t begin, end; // rows
    };
    std::int64_t RightEdge() const;
    // The rows each pixel column covers, for the view's time range.
    std::vector<Column> Columns(const QRect& area) const;
    std::pair<double, double> AutoY(const std::vector<Column>& columns) const;
    void PaintGrid(QPainter& p, const QRect& area, std::int64_t left);
    // Into m_frame; lines across columns without rows go to `jumps`.
    void PaintSeries(std::vector<QLine>& jumps, const std::vector<Column>& columns, std::size_t series,
                     const QRect& area);
    void PaintMarks(QPainter& p, const QRect& area, std::int64_t left);
    void PaintHover(QPainter& p, const QRect& area, std::int64_t left);
    void Rule(QPoint from, int length, bool down, QRgb colour, int dash = 0);
    int XOf(std::int64_t micros, const QRect& area, std::int64_t left) const;
    double YOf(double value, const QRect& area) const;
    void Changed();

    const SampleStore& m_store;
    std::int64_t m_span = 60'000'000; // microseconds shown
    std::int64_t m_end = 0;           // the right edge when not following
    bool m_following = true;
    bool m_paused = false;
    bool m_updateQueued = false;
    std::vector<bool> m_hidden;
    std::optional<std::pair<double, double>> m_fixedY;
    double m_yLo = 0, m_yHi = 1;
    std::optional<int> m_dragX;
    std::optional<int> m_hoverX;
    QImage m_frame; // the last paint, composed before it is shown
};

} // namespace tamsel
