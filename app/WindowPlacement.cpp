// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/WindowPlacement.h"

#include <algorithm>

namespace tamsel {

QRect PlaceWindow(QSize designed, QRect available, QSize minimum) {
    const QSize size = designed.boundedTo(available.size()).expandedTo(minimum);
    QRect placed(QPoint(), size);
    placed.moveCenter(available.center());
    // Off the right or bottom edge only when even the minimum is too big; never off the left or top.
    placed.moveLeft(
        std::max(available.left(), std::min(placed.left(), available.right() + 1 - size.width())));
    placed.moveTop(std::max(available.top(), std::min(placed.top(), available.bottom() + 1 - size.height())));
    return placed;
}

} // namespace tamsel
