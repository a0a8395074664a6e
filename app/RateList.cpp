// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/RateList.h"

#include "link/RateTable.h"

#include <QComboBox>
#include <QInputDialog>
#include <QMenu>

namespace tamsel {

// Keeps one spare place behind the fixed rates for a rate typed by the user. The context menu asks
// for a number and hands it to SelectRate, which reuses a matching entry or refills the spare
// place, then makes it current.
void SelectRate(QComboBox* rates, int bitsPerSecond) {
    const QString text = QString::number(bitsPerSecond);
    int index = rates->findText(text, Qt::MatchExactly);
    if (index < 0) {
        const int place = static_cast<int>(Rates().size()); // right after "115200"
        // With eight fixed rates the place is 8: a count of 9 means an earlier typed rate sits
        // there and must go first, while at 8 the insert simply appends.
        if (rates->count() > place) rates->removeItem(place);
        rates->insertItem(place, text);
        index = place;
    }
    rates->setCurrentIndex(index);
}

void AddOtherRateMenu(QComboBox* rates) {
    rates->setContextMenuPolicy(Qt::CustomContextMenu);
    QObject::connect(rates, &QWidget::customContextMenuRequested, rates, [rates](const QPoint& where) {
        QMenu menu(rates);
        QAction* other = menu.addAction(QStringLiteral("Other rate\u2026"));
        if (menu.exec(rates->mapToGlobal(where)) != other) return;
        bool ok = false;
        const int current = rates->currentText().toInt();
        const int asked = QInputDialog::getInt(
            rates, QStringLiteral("Other rate"),
            QStringLiteral("Rate in bits per second (%1 to %2):").arg(kLowestRate).arg(kHighestRate),
            IsAcceptedRate(current) ? current : 115200, kLowestRate, kHighestRate, 1, &ok);
        if (ok) SelectRate(rates, asked);
    });
}

} // namespace tamsel
