// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QFrame>

namespace tamsel {

// A frame that groups controls. Assistive technology reads it as a pane: Qt reports a plain QFrame
// with the role a screen reader takes for a window (Orca then finds that "window" never active and
// drops every event from the controls inside it).
class Panel : public QFrame {
    Q_OBJECT
public:
    explicit Panel(QWidget* parent = nullptr);
};

} // namespace tamsel
