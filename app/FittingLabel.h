#pragma once

#include <QLabel>

namespace tamsel {

// A one-line label at a fixed place in its parent, as wide as its design where the parent has
// the room and narrower where it has not; a text that does not fit ends in "…", and the tooltip
// holds the whole text.
class FittingLabel : public QLabel {
public:
    FittingLabel(const QRect& designed, QWidget* parent);

    void SetFullText(const QString& text);
    QString FullText() const { return m_text; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void Fit();

    QRect m_designed;
    QString m_text;
};

} // namespace tamsel
