// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QSlider>

namespace tamsel {

// A horizontal track bar; OnChange is QSlider::valueChanged, raised when Position changes.
class TRzTrackBar : public QSlider {
    Q_OBJECT
public:
    explicit TRzTrackBar(QWidget* parent = nullptr);

    int Position() const { return value(); }
    void SetPosition(int position) { setValue(position); }
};

} // namespace tamsel
