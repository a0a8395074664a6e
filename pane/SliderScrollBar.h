// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QRect>
#include <QScrollBar>

namespace tamsel {

// The output pane's scroll bar. It repaints only when its slider or arrows would look
// different: lines arriving move its value far more often than its slider moves by a pixel,
// and each repaint of the style's groove costs more than the rows of text.
class SliderScrollBar : public QScrollBar {
public:
    using QScrollBar::QScrollBar;

    // Sets range, page and value at once, repainting at most once.
    void Set(int maximum, int page, int value);

protected:
    void sliderChange(SliderChange change) override;

private:
    static constexpr int kOutline = 2;
    bool m_holding = false;
    QRect m_slider;
    int m_ends = -1;
};

} // namespace tamsel
