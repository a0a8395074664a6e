// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QLabel>

namespace tamsel {

// A one-line label at a fixed place in its parent, as wide as designed where the parent has the
// room and narrower where it has not; the tooltip holds the whole text. The text comes in two
// parts, a head and a tail (a port path, then " · 115200 · open"). When it does not fit, the
// middle of the head is replaced by "…" so that the whole tail still shows; when not even the
// tail fits, the text is cut at its end.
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
