// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QRect>
#include <QSize>

namespace tamsel {

// Where a window of the designed size opens on a screen whose available area (logical pixels,
// without panels and docks) is `available`: centred, at the designed size when that fits, else
// at the largest size that fits, so the window is wholly on screen. The size never goes below
// `minimum`; a window that cannot fit even then keeps its top-left corner on screen.
QRect PlaceWindow(QSize designed, QRect available, QSize minimum = {});

} // namespace tamsel
