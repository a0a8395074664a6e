// SPDX-License-Identifier: GPL-3.0-or-later
#include "meter/LevelMeterAccessible.h"

namespace tamsel {

namespace {

// Gives Qt's accessibility layer a progress bar interface for level meters. Install registers this
// factory, and the object it creates asks the meter for value and range on each query, so it keeps
// no copy.
QAccessibleInterface* Factory(const QString& className, QObject* object) {
    if (className == QLatin1String("tamsel::TRzMeter"))
        if (auto* meter = qobject_cast<TRzMeter*>(object)) return new LevelMeterAccessible(meter);
    return nullptr;
}

} // namespace

LevelMeterAccessible::LevelMeterAccessible(TRzMeter* meter)
    : QAccessibleWidget(meter, QAccessible::ProgressBar) {}

void LevelMeterAccessible::Install() {
    // A static initialiser runs once, however many meters are constructed; the comma expression
    // gives the void call a value to store.
    static const bool installed = (QAccessible::installFactory(Factory), true);
    Q_UNUSED(installed);
}

void* LevelMeterAccessible::interface_cast(QAccessible::InterfaceType type) {
    // The cast comes before the conversion to void*, so the pointer addresses the value
    // interface's own base subobject.
    if (type == QAccessible::ValueInterface) return static_cast<QAccessibleValueInterface*>(this);
    return QAccessibleWidget::interface_cast(type);
}

QVariant LevelMeterAccessible::currentValue() const {
    return Meter()->ShownValue();
}

void LevelMeterAccessible::setCurrentValue(const QVariant&) {}

QVariant LevelMeterAccessible::maximumValue() const {
    return Meter()->Max();
}

QVariant LevelMeterAccessible::minimumValue() const {
    return Meter()->Min();
}

QVariant LevelMeterAccessible::minimumStepSize() const {
    return 0; // a continuous level
}

} // namespace tamsel
