// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/WindowPlacement.h"

#include <algorithm>

namespace tamsel {

QRect PlaceWindow(QSize designed, QRect available, QSize minimum, QMargins frame) {
    const QRect room = available.marginsRemoved(frame); // what the window inside its frame may fill
    const QSize size = designed.boundedTo(room.size()).expandedTo(minimum);
    QRect placed(QPoint(), size);
    placed.moveCenter(room.center());
    // Off the right or bottom edge only when even the minimum is too big; never off the left or top.
    placed.moveLeft(std::max(room.left(), std::min(placed.left(), room.right() + 1 - size.width())));
    placed.moveTop(std::max(room.top(), std::min(placed.top(), room.bottom() + 1 - size.height())));
    return placed;
}

} // namespace tamsel
