// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/FittingLabel.h"

#include <QEvent>
#include <algorithm>

namespace tamsel {

FittingLabel::FittingLabel(const QRect& designed, QWidget* parent) : QLabel(parent), m_designed(designed) {
    parent->installEventFilter(this); // its width gives the room
    Fit();
}

void FittingLabel::SetFullText(const QString& head, const QString& tail) {
    m_head = head;
    m_tail = tail;
    setToolTip(FullText());
    Fit();
}

void FittingLabel::Fit() {
    const int room = std::clamp(parentWidget()->width() - m_designed.left(), 0, m_designed.width());
    setGeometry(m_designed.left(), m_designed.top(), room, m_designed.height());
    const QFontMetrics metrics = fontMetrics();
    const int width = contentsRect().width();
    const QString full = FullText();
    if (metrics.horizontalAdvance(full) <= width) return setText(full);
    // Characters from the middle of the head are replaced by "…" until head and tail fit, as
    // long as some of the head is left; otherwise the whole text is cut at its end.
    const int headRoom = width - metrics.horizontalAdvance(m_tail);
    const QString head =
        m_tail.isEmpty() || headRoom <= 0 ? QString() : metrics.elidedText(m_head, Qt::ElideMiddle, headRoom);
    setText(head.size() > 1 ? head + m_tail : metrics.elidedText(full, Qt::ElideRight, width));
}

bool FittingLabel::eventFilter(QObject* watched, QEvent* event) {
    if (watched == parentWidget() && event->type() == QEvent::Resize) Fit();
    return QLabel::eventFilter(watched, event);
}

void FittingLabel::changeEvent(QEvent* event) {
    QLabel::changeEvent(event);
    if (event->type() == QEvent::FontChange) Fit();
}

} // namespace tamsel
