// SPDX-License-Identifier: GPL-3.0-or-later
#include "meter/TrackBar.h"

namespace tamsel {

// Sets up the horizontal slider; the range precedes the value because QSlider's default maximum of
// 99 would clamp 1024.
TRzTrackBar::TRzTrackBar(QWidget* parent) : QSlider(Qt::Horizontal, parent) {
    setRange(0, 2048);
    setValue(1024);
    setTickPosition(QSlider::TicksBelow);
    setTickInterval(256);
    setPageStep(128);
}

} // namespace tamsel
