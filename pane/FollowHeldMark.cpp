// SPDX-License-Identifier: GPL-3.0-or-later
#include "pane/FollowHeldMark.h"

#include "pane/OutputPane.h"

#include <QEvent>

namespace tamsel {

// Shows a hint over the pane's viewport while following is held. No layout places the label, so
// Place() runs at the start, whenever the held state changes, and on each resize of the viewport,
// which the event filter reports.
FollowHeldMark::FollowHeldMark(OutputPane* pane)
    : QLabel(tr("following held \u2013 Ctrl+End follows"), pane->viewport()) {
    setObjectName(QStringLiteral("FollowHeldMark"));
    setAutoFillBackground(true);
    setBackgroundRole(QPalette::ToolTipBase);
    setForegroundRole(QPalette::ToolTipText);
    setMargin(2);
    setAttribute(Qt::WA_TransparentForMouseEvents); // a drag under it still selects
    setVisible(pane->FollowHeld());
    pane->viewport()->installEventFilter(this);
    connect(pane, &OutputPane::FollowHeldChanged, this, [this](bool held) {
        setVisible(held);
        Place();
    });
    Place();
}

bool FollowHeldMark::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Resize) Place();
    // The resize is only watched here; the viewport still handles it itself.
    return QLabel::eventFilter(watched, event);
}

void FollowHeldMark::Place() {
    // The size comes first, as the position depends on it: a label 200 wide in a viewport of 800
    // goes to x = 600.
    adjustSize();
    move(parentWidget()->width() - width(), 0);
}

} // namespace tamsel
