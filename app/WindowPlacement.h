// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QMargins>
#include <QRect>
#include <QSize>

namespace tamsel {

// Where a window of the designed size opens on a screen whose available area (logical pixels,
// without panels and docks) is `available`: centred, at the designed size when that fits, else
// at the largest size that fits, so the window and its `frame` (title bar and borders, as far as
// known) are wholly on screen. The size never goes below `minimum`; a window that cannot fit
// even then keeps its frame's top-left corner on screen. The result is the window without its
// frame, as QWidget::setGeometry takes it.
QRect PlaceWindow(QSize designed, QRect available, QSize minimum = {}, QMargins frame = {});

} // namespace tamsel
