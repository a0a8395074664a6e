#include "FittingLabel.h"

#include <QEvent>
#include <algorithm>

namespace tamsel {

FittingLabel::FittingLabel(const QRect& designed, QWidget* parent) : QLabel(parent), m_designed(designed) {
    parent->installEventFilter(this); // its width gives the room
    Fit();
}

void FittingLabel::SetFullText(const QString& text) {
    m_text = text;
    setToolTip(text);
    Fit();
}

void FittingLabel::Fit() {
    const int room = std::clamp(parentWidget()->width() - m_designed.left(), 0, m_designed.width());
    setGeometry(m_designed.left(), m_designed.top(), room, m_designed.height());
    setText(fontMetrics().elidedText(m_text, Qt::ElideRight, contentsRect().width()));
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
