// SPDX-License-Identifier: GPL-3.0-or-later
#include "pane/SliderScrollBar.h"

#include <QStyle>
#include <QStyleOptionSlider>

namespace tamsel {

void SliderScrollBar::Set(int maximum, int page, int value) {
    m_holding = true;
    setRange(0, maximum);
    setPageStep(page);
    setValue(value);
    m_holding = false;
    sliderChange(SliderValueChange);
}

void SliderScrollBar::sliderChange(SliderChange change) {
    if (m_holding) return;
    QStyleOptionSlider option;
    initStyleOption(&option);
    const QRect slider =
        style()->subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarSlider, this);
    const int ends = (value() == minimum() ? 1 : 0) | (value() == maximum() ? 2 : 0);
    if (change != SliderOrientationChange && slider == m_slider && ends == m_ends) return;
    // Only the slider moved: repainting its old and new place keeps the tall groove out of
    // the paint, whose gradient fill Qt spreads over its thread pool. Styles draw the
    // slider's outline a pixel or two outside its rectangle.
    const bool sliderOnly = change == SliderValueChange && ends == m_ends && !m_slider.isNull() &&
                            !style()->styleHint(QStyle::SH_ScrollBar_Transient, &option, this);
    const QRect was = m_slider;
    m_slider = slider;
    m_ends = ends;
    if (sliderOnly)
        update(was.united(slider).adjusted(-kOutline, -kOutline, kOutline, kOutline));
    else
        QScrollBar::sliderChange(change);
}

} // namespace tamsel
