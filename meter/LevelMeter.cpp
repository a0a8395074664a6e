// SPDX-License-Identifier: GPL-3.0-or-later
#include "meter/LevelMeter.h"

#include "meter/LevelMeterAccessible.h"

#include <QAccessible>
#include <QPainter>
#include <algorithm>
#include <cmath>

namespace tamsel {

TRzMeter::TRzMeter(QWidget* parent) : QWidget(parent) {
    LevelMeterAccessible::Install();
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void TRzMeter::SetMax(int max) {
    if (max == m_max) return;
    m_max = max;
    update();
    TellValue();
}

void TRzMeter::SetValue(double value) {
    const double shown = ShownValue();
    m_value = value;
    if (ShownValue() == shown) return; // readings over the full scale all look the same
    update();
    TellValue();
}

double TRzMeter::ShownValue() const {
    return std::clamp(m_value, static_cast<double>(std::min(m_min, m_max)),
                      static_cast<double>(std::max(m_min, m_max)));
}

// A client reads the value with its range, so a new range is told as a value change too.
void TRzMeter::TellValue() {
    if (!QAccessible::isActive()) return;
    QAccessibleValueChangeEvent event(this, ShownValue());
    QAccessible::updateAccessibility(&event);
}

int TRzMeter::LitSegments() const {
    const int total = m_seg1 + m_seg2 + m_seg3;
    if (m_max <= m_min) return m_value > m_min ? total : 0;
    const double fraction = std::clamp((m_value - m_min) / (m_max - m_min), 0.0, 1.0);
    return static_cast<int>(std::lround(fraction * total));
}

void TRzMeter::paintEvent(QPaintEvent*) {
    QPainter p(this);
    // Work in device pixels so every segment edge lands on a pixel at any scale.
    const qreal dpr = devicePixelRatioF();
    p.scale(1 / dpr, 1 / dpr);
    const int width = static_cast<int>(std::lround(this->width() * dpr));
    const int height = static_cast<int>(std::lround(this->height() * dpr));
    p.fillRect(0, 0, width, height, palette().color(QPalette::Window));

    const int total = m_seg1 + m_seg2 + m_seg3;
    if (total == 0) return;
    const int lit = LitSegments();
    const int gap = static_cast<int>(std::lround(m_spacing * dpr));
    for (int i = 0; i < total; ++i) {
        const int x0 = static_cast<int>(static_cast<long long>(i) * width / total);
        int x1 = static_cast<int>(static_cast<long long>(i + 1) * width / total);
        if (x1 - x0 > gap) // where a segment has no room for its gap, bands run together
            x1 -= gap;
        QColor colour = Qt::black;
        if (i < lit)
            colour = i < m_seg1            ? QColor(0, 200, 0)
                     : i < m_seg1 + m_seg2 ? QColor(240, 220, 0)
                                           : QColor(230, 0, 0);
        p.fillRect(x0, 0, std::max(1, x1 - x0), height, colour);
    }
}

} // namespace tamsel
