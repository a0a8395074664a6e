#pragma once

#include <QLabel>

namespace tamsel {

// A one-line label at a fixed place in its parent, as wide as its design where the parent has
// the room and narrower where it has not; the tooltip holds the whole text. A text that does not
// fit loses the middle of its head ("…") so its tail still shows, and where even the tail has no
// room, its end.
class FittingLabel : public QLabel {
public:
    FittingLabel(const QRect& designed, QWidget* parent);

    void SetFullText(const QString& head, const QString& tail = {});
    QString FullText() const { return m_head + m_tail; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void Fit();

    QRect m_designed;
    QString m_head, m_tail;
};

} // namespace tamsel
