// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/PortListStyle.h"

#include <QStyleOptionComboBox>

namespace tamsel {

// Redraws only the closed combo box's label, using a copy of the style option with shortened text,
// and passes every other element to the base style unchanged.
void PortListStyle::drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                                const QWidget* widget) const {
    const auto* combo = qstyleoption_cast<const QStyleOptionComboBox*>(option);
    if (element != CE_ComboBoxLabel || !combo) {
        QProxyStyle::drawControl(element, option, painter, widget);
        return;
    }
    QStyleOptionComboBox elided(*combo);
    const int room = subControlRect(CC_ComboBox, combo, SC_ComboBoxEditField, widget).width() - 2;
    // ElideLeft drops the beginning of the path, so its last characters survive.
    elided.currentText = combo->fontMetrics.elidedText(combo->currentText, Qt::ElideLeft, room);
    QProxyStyle::drawControl(element, &elided, painter, widget);
}

} // namespace tamsel
