// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "meter/LevelMeter.h"

#include <QAccessibleWidget>

namespace tamsel {

// The level meter for assistive technology: a progress bar whose value interface gives the
// meter's Value, Min and Max. Read-only: the program sets the value, a client cannot.
class LevelMeterAccessible : public QAccessibleWidget, public QAccessibleValueInterface {
public:
    explicit LevelMeterAccessible(TRzMeter* meter);

    // Makes queryAccessibleInterface answer with this class for every TRzMeter.
    static void Install();

    void* interface_cast(QAccessible::InterfaceType type) override;

    QVariant currentValue() const override;
    void setCurrentValue(const QVariant& value) override;
    QVariant maximumValue() const override;
    QVariant minimumValue() const override;
    QVariant minimumStepSize() const override;

private:
    const TRzMeter* Meter() const { return static_cast<const TRzMeter*>(widget()); }
};

} // namespace tamsel
