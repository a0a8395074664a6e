// SPDX-License-Identifier: GPL-3.0-or-later
#include "plot/PlotView.h"

#include "plot/PlotCsv.h"
#include "plot/SeriesColours.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QTimer>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>

namespace tamsel {

namespace {

// Draws the store's series against time and lets mouse and keys move the view. The view is a right
// edge and a span: the edge is the newest row's time while following, otherwise the kept m_end. A
// paint divides the span into one range of rows per pixel column, settles m_yLo and m_yHi, and
// then draws grid, traces, marks and hover box into m_frame; YOf depends on those limits, so they
// come first. Changes of the view end in Changed, and new rows get there through the timer in
// Grew.
constexpr std::int64_t kMinSpan = 1000;                        // 1 ms across the whole view
constexpr std::int64_t kMaxSpan = 400LL * 24 * 3600 * 1000000; // 400 days
constexpr int kRepaintMs = 40;                                 // new rows show at most 25 times a second

// A step of 1, 2 or 5 times a power of ten, about `range / count`.
double NiceStep(double range, int count) {
    // A range of 10 with a count of 4 gives rough 2.5 and power 1, so the step is 5.
    const double rough = range / std::max(count, 1);
    const double power = std::pow(10.0, std::floor(std::log10(rough)));
    for (double m : {1.0, 2.0, 5.0})
        if (m * power >= rough) return m * power;
    // A rough step between 5 and 10 powers, such as 7, goes up to the next power, 10.
    return 10 * power;
}

// The shortest listed step that fits at most `count` whole times into the span. For 10 s and a
// count of 7, steps of 1 s would fit 10 times, steps of 2 s fit 5 times, so it is 2 s.
std::int64_t TimeStep(std::int64_t span, int count) {
    static constexpr std::int64_t kSteps[] = {
        1000,       2000,       5000,        10000,       20000,       50000,      100000,
        200000,     500000,     1000000,     2000000,     5000000,     10000000,   15000000,
        30000000,   60000000,   120000000,   300000000,   600000000,   900000000,  1800000000,
        3600000000, 7200000000, 10800000000, 21600000000, 43200000000, 86400000000};
    for (std::int64_t step : kSteps)
        if (span / step <= count) return step;
    // Spans too long for steps of one day get a whole number of days: 400 days with a count of 7
    // give 400 / 7 + 1 = 58 days.
    return kSteps[std::size(kSteps) - 1] * (span / kSteps[std::size(kSteps) - 1] / std::max(count, 1) + 1);
}

QString ClockText(std::int64_t micros, bool withMillis) {
    const std::string text = LocalDateTimeText(micros); // "YYYY-MM-DD HH:MM:SS.ffffff"
    // The clock starts at character 11, after the date and a blank; 8 characters end at the
    // seconds, 12 at the milliseconds, which are cut and not rounded.
    return QString::fromStdString(text.substr(11, withMillis ? 12 : 8));
}

QString Number(double v) {
    return QString::number(v, 'g', 6);
}

} // namespace

PlotView::PlotView(const SampleStore& store, QWidget* parent) : QWidget(parent), m_store(store) {
    setAccessibleName(tr("Plot of received values"));
    setFocusPolicy(Qt::StrongFocus);
    // The hover reading needs move events while no button is held.
    setMouseTracking(true);
    // paintEvent covers the whole widget with m_frame, so a background fill before it would be
    // wasted.
    setAutoFillBackground(false);
    setMinimumSize(320, 200);
}

void PlotView::Grew() {
    // One timer serves all rows that arrive while it runs, since the paint reads the store afresh.
    if (m_paused || m_updateQueued) return;
    m_updateQueued = true;
    // Following, the picture moves one pixel column per span / width: sooner shows nothing new.
    const std::int64_t column = m_span / std::max(PlotArea().width(), 1) / 1000;
    const int wait =
        m_following ? static_cast<int>(std::clamp<std::int64_t>(column, kRepaintMs, 1000)) : kRepaintMs;
    // With `this` as the context, Qt drops the call when the view is destroyed before the time is
    // up.
    QTimer::singleShot(wait, this, [this] {
        m_updateQueued = false;
        Changed();
    });
}

void PlotView::Changed() {
    update();
    emit ViewChanged();
}

void PlotView::SetPaused(bool paused) {
    if (paused == m_paused) return;
    // Taken before m_paused is set: from then on RightEdge returns m_end, which may be old if the
    // view was following.
    if (paused) m_end = RightEdge();
    // m_following stays as it was, so after a pause a following view goes back to the newest row
    // and a panned one stays in place.
    m_paused = paused;
    Changed();
}

void PlotView::Follow() {
    m_following = true;
    m_paused = false;
    Changed();
}

void PlotView::SetShown(std::size_t series, bool shown) {
    // Series between the old end of the list and this one are filled in as not hidden.
    if (m_hidden.size() <= series) m_hidden.resize(series + 1, false);
    m_hidden[series] = !shown;
    Changed();
}

void PlotView::SetFixedY(std::optional<std::pair<double, double>> range) {
    m_fixedY = range;
    Changed();
}

std::int64_t PlotView::RightEdge() const {
    if (m_paused || !m_following) return m_end;
    // Without rows there is no last time to read, and the view ends at 0.
    return m_store.Rows() ? m_store.TimeOf(m_store.Rows() - 1) : 0;
}

// The margins hold the labels of PaintGrid: the width of a long number on the left, two text lines
// below for the clock, and half a line above, because a label at the top edge is centred on its
// grid line.
QRect PlotView::PlotArea() const {
    const int text = fontMetrics().height();
    return rect().adjusted(fontMetrics().horizontalAdvance(QStringLiteral("-0.00000e+00")), text / 2, -text,
                           -2 * text);
}

// A factor below 1 shows less time. While following, the newest row stays at the right edge and
// `x` plays no part.
void PlotView::Zoom(double factor, int x) {
    const QRect area = PlotArea();
    const std::int64_t right = RightEdge();
    const std::int64_t span =
        std::clamp(static_cast<std::int64_t>(static_cast<double>(m_span) * factor), kMinSpan, kMaxSpan);
    if (!m_following || m_paused) {
        // The time under the mouse stays under it.
        const double at =
            std::clamp(static_cast<double>(x - area.left()) / std::max(area.width(), 1), 0.0, 1.0);
        // With the mouse a quarter across, a right edge at 100 s and a span of 40 s, the anchor is
        // 70 s. Halving the span puts the end at 85 s and the left at 65 s, and a quarter across
        // is 70 s again. The clamped span is used, so at a zoom limit the view does not drift.
        const double anchor = static_cast<double>(right) - (1 - at) * static_cast<double>(m_span);
        m_end = static_cast<std::int64_t>(anchor + (1 - at) * static_cast<double>(span));
    }
    m_span = span;
    Changed();
}

// A positive `dx` moves to later times. Panning ends the following; Follow turns it on again.
void PlotView::Pan(int dx) {
    if (dx == 0) return;
    // At a span of 1000 microseconds on more than 1000 pixels the division gives 0, and the view
    // could not be moved.
    const std::int64_t perPixel = std::max<std::int64_t>(1, m_span / std::max(PlotArea().width(), 1));
    // Read before m_following is cleared, or a following view would start from an old m_end.
    m_end = RightEdge() + dx * perPixel;
    m_following = false;
    Changed();
}

// One range of rows per pixel column. Each begins where the one before it ended, so neighbours
// share no row and leave none out between them.
std::vector<PlotView::Column> PlotView::Columns(const QRect& area) const {
    std::vector<Column> columns(static_cast<std::size_t>(std::max(area.width(), 0)));
    const std::int64_t left = RightEdge() - m_span;
    std::size_t begin = m_store.RowAt(left);
    for (std::size_t c = 0; c < columns.size(); ++c) {
        // Worked out from the left edge for each column, so rounding does not add up across the
        // view.
        const std::int64_t to =
            left + static_cast<std::int64_t>(static_cast<double>(m_span) * static_cast<double>(c + 1) /
                                             static_cast<double>(columns.size()));
        // The last column asks one microsecond further, to take in a row exactly on the right
        // edge, where the newest row lies while following.
        const std::size_t end = c + 1 == columns.size() ? m_store.RowAt(to + 1) : m_store.RowAt(to);
        columns[c] = {begin, end};
        begin = end;
    }
    return columns;
}

std::pair<double, double> PlotView::AutoY(const std::vector<Column>& columns) const {
    MinMax all;
    // The columns join without gaps, so the first begin and the last end span all rows in view.
    if (!columns.empty())
        for (std::size_t s = 0; s < m_store.SeriesCount(); ++s)
            if (Shown(s)) all.Add(m_store.Range(s, columns.front().begin, columns.back().end));
    if (all.Empty()) return {0, 1};
    // A flat trace still needs some height, as YOf divides by it: all values at 0 give -0.5 to
    // 0.5, all at 100 give 95 to 105.
    const double margin = all.hi > all.lo ? (all.hi - all.lo) * 0.05 : std::max(std::abs(all.hi) * 0.05, 0.5);
    return {all.lo - margin, all.hi + margin};
}

// Pixel rows count downwards: m_yLo falls on the bottom row of the area and m_yHi on its top row.
double PlotView::YOf(double value, const QRect& area) const {
    const double share = (value - m_yLo) / (m_yHi - m_yLo);
    return area.bottom() - share * (area.height() - 1);
}

// The frame is composed in an image and shown with one copy. Tall lines and the background are
// written as pixels: Qt's raster engine hands every fill taller than about a hundred rows to
// its thread pool, and at 25 frames a second those hand-offs would cost more than the drawing.
void PlotView::paintEvent(QPaintEvent*) {
    if (m_frame.size() != size()) m_frame = QImage(size(), QImage::Format_RGB32);
    m_frame.fill(palette().base().color());
    const QRect area = PlotArea();
    if (area.width() > 0 && area.height() > 0) {
        const std::vector<Column> columns = Columns(area);
        std::tie(m_yLo, m_yHi) = m_fixedY ? *m_fixedY : AutoY(columns);
        const std::int64_t left = RightEdge() - m_span;
        QPainter text(&m_frame);
        text.setFont(font());
        PaintGrid(text, area, left);
        // PaintSeries writes the traces as pixels itself and hands back just the lines across
        // gaps, which the painter draws afterwards.
        std::vector<std::vector<QLine>> jumps(m_store.SeriesCount());
        for (std::size_t s = 0; s < m_store.SeriesCount(); ++s)
            if (Shown(s)) PaintSeries(jumps[s], columns, s, area);
        // Keeps the gap lines and the texts of the marks inside the area. Rule writes past the
        // painter and is not held by this.
        text.setClipRect(area);
        for (std::size_t s = 0; s < jumps.size(); ++s) {
            text.setPen(QPen(QColor::fromRgb(static_cast<QRgb>(SeriesColour(s))), 1));
            text.drawLines(jumps[s].data(), static_cast<int>(jumps[s].size()));
        }
        PaintMarks(text, area, left);
        text.setClipping(false);
        if (m_hoverX) PaintHover(text, area, left);
        if (m_store.Rows() == 0) {
            text.setPen(palette().text().color());
            text.drawText(area, Qt::AlignCenter, tr("Waiting for lines with numbers"));
        }
    }
    QPainter(this).drawImage(0, 0, m_frame);
}

// A line of pixels from `from`, `length` long, down or to the right; `dash` > 0 leaves gaps.
void PlotView::Rule(QPoint from, int length, bool down, QRgb colour, int dash) {
    for (int i = 0; i < length; ++i) {
        // With a dash of 4, pixels 0 to 3 are drawn, 4 to 7 left out, and so on.
        if (dash > 0 && (i / dash) % 2 == 1) continue;
        const int x = from.x() + (down ? 0 : i), y = from.y() + (down ? i : 0);
        // Nothing clips a write into the image's memory, so positions outside the frame have to be
        // dropped here.
        if (x >= 0 && y >= 0 && x < m_frame.width() && y < m_frame.height())
            reinterpret_cast<QRgb*>(m_frame.bits() + y * m_frame.bytesPerLine())[x] = colour;
    }
}

void PlotView::PaintGrid(QPainter& p, const QRect& area, std::int64_t left) {
    const QColor text = palette().text().color();
    const QColor base = palette().base().color(), mid = palette().mid().color();
    const QRgb grid =
        qRgb((base.red() + mid.red()) / 2, (base.green() + mid.green()) / 2, (base.blue() + mid.blue()) / 2);
    p.setPen(text);
    const int line = fontMetrics().height();
    // Leaves about two text heights per label: an area 300 high with 15 pixel text asks for 10
    // steps.
    const double yStep = NiceStep(m_yHi - m_yLo, std::max(area.height() / (2 * line), 2));
    // Starts at the first multiple of the step inside the range: a low end of 0.3 with a step of
    // 0.2 starts at 0.4.
    for (double y = std::ceil(m_yLo / yStep) * yStep; y <= m_yHi; y += yStep) {
        const int py = static_cast<int>(std::lround(YOf(y, area)));
        Rule({area.left(), py}, area.width(), false, grid);
        // Adding up steps can leave something like 1e-17 where 0 is meant; a value that close to
        // zero is labelled 0.
        p.drawText(QRect(0, py - line / 2, area.left() - 4, line), Qt::AlignRight | Qt::AlignVCenter,
                   Number(std::abs(y) < yStep / 1e6 ? 0.0 : y));
    }
    const std::int64_t step = TimeStep(m_span, std::max(area.width() / 110, 1));
    // Lines stand on multiples of the step, so they move along with the picture: with steps of 10
    // s, a left edge at 25 s gives 30 s first.
    const std::int64_t first = (left / step + 1) * step;
    for (std::int64_t t = first; t <= left + m_span; t += step) {
        const int px = XOf(t, area, left);
        Rule({px, area.top()}, area.height(), true, grid);
        // Steps below a second would repeat the same label without the milliseconds.
        const QString label = ClockText(t, step < 1000000);
        const int half = fontMetrics().horizontalAdvance(label) / 2 + 1;
        if (px + half < width()) // a label cut by the edge is left out
            p.drawText(QRect(px - half, area.bottom() + 2, 2 * half, line), Qt::AlignHCenter | Qt::AlignTop,
                       label);
    }
    // The border comes last so that it covers the ends of the grid lines.
    const QRgb frame = text.rgb();
    Rule(area.topLeft(), area.width(), false, frame);
    Rule(area.bottomLeft(), area.width(), false, frame);
    Rule(area.topLeft(), area.height(), true, frame);
    Rule(area.topRight(), area.height(), true, frame);
}

int PlotView::XOf(std::int64_t micros, const QRect& area, std::int64_t left) const {
    return area.left() +
           static_cast<int>(static_cast<double>(micros - left) * area.width() / static_cast<double>(m_span));
}

// Per pixel column one vertical run of pixels from the column's min to its max, stretched to
// meet the previous column's last value so the trace is unbroken; a jump across columns without
// rows is a line.
void PlotView::PaintSeries(std::vector<QLine>& jumps, const std::vector<Column>& columns, std::size_t series,
                           const QRect& area) {
    const double* values = m_store.Values(series);
    // Pixels of an RGB32 image carry 0xFF in their top byte.
    const QRgb colour = static_cast<QRgb>(SeriesColour(series)) | 0xFF000000u;
    auto row = [&](double value) { // the pixel row of a value, kept within reach of int
        // A value outside a fixed range lands one row beyond the area, so its run is drawn up to
        // the edge, or not at all when the whole run lies outside.
        return static_cast<int>(
            std::clamp(std::round(YOf(value, area)), area.top() - 1.0, area.bottom() + 1.0));
    };
    // Once: on a non-const image every scanLine() call checks whether it must copy the image.
    uchar* bits = m_frame.bits();
    const qsizetype stride = m_frame.bytesPerLine();
    std::optional<int> lastY;
    int lastX = 0;
    for (std::size_t c = 0; c < columns.size(); ++c) {
        const Column& col = columns[c];
        // Skipped columns leave lastX and lastY alone; that is how the next filled column notices
        // the gap.
        if (col.begin == col.end) continue;
        const MinMax range = m_store.Range(series, col.begin, col.end);
        if (range.Empty()) continue;
        const int x = area.left() + static_cast<int>(c);
        // When the column's first or last row has no value for this series, its lowest or highest
        // value stands in, so both ends are real values.
        const double first = std::isnan(values[col.begin]) ? range.lo : values[col.begin];
        const double last = std::isnan(values[col.end - 1]) ? range.hi : values[col.end - 1];
        int top = row(range.hi), bottom = row(range.lo);
        // If the previous column ended on row 50 and this one covers rows 30 to 40, the run
        // becomes 30 to 50.
        if (lastY && lastX + 1 == x) {
            top = std::min(top, *lastY);
            bottom = std::max(bottom, *lastY);
        } else if (lastY) {
            jumps.emplace_back(lastX, *lastY, x, row(first));
        }
        for (int y = std::max(top, area.top()); y <= std::min(bottom, area.bottom()); ++y)
            reinterpret_cast<QRgb*>(bits + y * stride)[x] = colour;
        // The last value, not an extreme, is where the trace goes on in the next column.
        lastY = row(last);
        lastX = x;
    }
}

void PlotView::PaintMarks(QPainter& p, const QRect& area, std::int64_t left) {
    p.setPen(palette().text().color());
    for (const SampleStore::Mark& mark : m_store.Marks()) {
        // XOf gives a position for any time, so marks out of view are sorted out before it is
        // asked.
        if (mark.micros < left || mark.micros > left + m_span) continue;
        const int px = XOf(mark.micros, area, left);
        Rule({px, area.top()}, area.height(), true, palette().text().color().rgb(), 4);
        p.drawText(px + 3, area.top() + fontMetrics().ascent(),
                   mark.kind == SampleStore::MarkKind::PortOpened ? tr("port opened") : tr("cleared"));
    }
}

void PlotView::PaintHover(QPainter& p, const QRect& area, std::int64_t left) {
    // The area's own middle row is passed as y, so this tests the mouse's x alone.
    if (m_store.Rows() == 0 || !area.contains(*m_hoverX, area.center().y())) return;
    // The reverse of XOf: from a pixel back to a time.
    const std::int64_t at = left + static_cast<std::int64_t>(static_cast<double>(*m_hoverX - area.left()) *
                                                             m_span / area.width());
    // A time after the last row finds no row there, so the last one is taken.
    std::size_t row = std::min(m_store.RowAt(at), m_store.Rows() - 1);
    // Picks the nearer neighbour: with rows at 10 and 20, a mouse at 14 reads the row at 10;
    // halfway, the later row stays.
    if (row > 0 && at - m_store.TimeOf(row - 1) < m_store.TimeOf(row) - at) --row;
    QStringList text{ClockText(m_store.TimeOf(row), true)};
    for (std::size_t s = 0; s < m_store.SeriesCount(); ++s)
        if (Shown(s) && !std::isnan(m_store.Values(s)[row]))
            text << QStringLiteral("%1: %2").arg(QString::fromStdString(m_store.Name(s)),
                                                 Number(m_store.Values(s)[row]));
    Rule({*m_hoverX, area.top()}, area.height(), true, palette().text().color().rgb(), 2);
    const QString joined = text.join(QLatin1Char('\n'));
    QRect box =
        fontMetrics().boundingRect(QRect(0, 0, 400, 2000), Qt::AlignLeft, joined).adjusted(-4, -3, 4, 3);
    box.moveTopLeft({*m_hoverX + 8, area.top() + 8});
    // Near the right edge the box changes to the other side of the mouse.
    if (box.right() > area.right()) box.moveRight(*m_hoverX - 8);
    p.fillRect(box, palette().toolTipBase());
    p.setPen(palette().toolTipText().color());
    // drawRect with a one pixel pen reaches a pixel beyond its rectangle, so the size is reduced
    // to stay on the filled box.
    p.drawRect(box.adjusted(0, 0, -1, -1));
    p.drawText(box.adjusted(4, 3, -4, -3), Qt::AlignLeft, joined);
}

// The view in words, using the same columns as the paint, so min and max match the rows drawn.
// Hidden series are left out.
QString PlotView::Summary() const {
    if (m_store.Rows() == 0) return tr("No values yet.");
    const std::vector<Column> columns = Columns(PlotArea());
    QStringList parts;
    for (std::size_t s = 0; s < m_store.SeriesCount(); ++s) {
        if (!Shown(s)) continue;
        const MinMax inView =
            columns.empty() ? MinMax() : m_store.Range(s, columns.front().begin, columns.back().end);
        // The last row of the store alone, even when the view is panned away from it; "none" when
        // that row has no value for the series.
        const MinMax latest = m_store.Range(s, m_store.Rows() - 1, m_store.Rows());
        QString part = QString::fromStdString(m_store.Name(s)) + QStringLiteral(": latest ") +
                       (latest.Empty() ? tr("none") : Number(latest.hi));
        if (!inView.Empty())
            part += QStringLiteral(", min %1, max %2 in view").arg(Number(inView.lo), Number(inView.hi));
        parts << part;
    }
    return parts.join(QStringLiteral("; ")) + QLatin1Char('.');
}

void PlotView::wheelEvent(QWheelEvent* event) {
    // A wheel notch is 120 units. Two notches up scale the span by 0.8 * 0.8 = 0.64, one down by
    // 1.25.
    const int steps = event->angleDelta().y() / 120;
    if (steps != 0) Zoom(std::pow(0.8, steps), static_cast<int>(event->position().x()));
    event->accept();
}

void PlotView::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) m_dragX = static_cast<int>(event->position().x());
}

void PlotView::mouseMoveEvent(QMouseEvent* event) {
    const int x = static_cast<int>(event->position().x());
    if (m_dragX) {
        // Dragging 10 pixels to the right pans by -10, to earlier times, so the picture goes with
        // the mouse. The start point then moves on, as that distance is used up.
        Pan(*m_dragX - x);
        m_dragX = x;
    }
    m_hoverX = x;
    // The hover box changes nothing about the view, so this repaints without ViewChanged.
    update();
}

void PlotView::mouseReleaseEvent(QMouseEvent*) {
    m_dragX.reset();
}

void PlotView::leaveEvent(QEvent*) {
    m_hoverX.reset();
    update();
}

void PlotView::keyPressEvent(QKeyEvent* event) {
    const int width = PlotArea().width();
    switch (event->key()) {
    case Qt::Key_Home:
        Follow();
        break;
    case Qt::Key_Left:
        Pan(-width / 10);
        break;
    case Qt::Key_Right:
        Pan(width / 10);
        break;
    case Qt::Key_Plus:
    case Qt::Key_Equal:
        // The middle of the area keeps its time, unless the view is following.
        Zoom(0.8, PlotArea().center().x());
        break;
    case Qt::Key_Minus:
        Zoom(1.25, PlotArea().center().x());
        break;
    default:
        // Keys not used here go to the base class, which lets the parent widget have them.
        QWidget::keyPressEvent(event);
        return;
    }
}

} // namespace tamsel
