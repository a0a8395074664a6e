// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "app/TamselMain.h"
#include "support/PortList.h"
#include "support/Pty.h"

#include <QAction>
#include <QMenu>
#include <QPushButton>

namespace tamsel::test {

// The window most window tests start from: shown, with a fresh pseudo-terminal as its only
// port (the test plays the device on it) and "Open COM" pressed. With Port::Closed the port is
// left closed, for a test that starts from there or prepares the device before the open.
struct WindowOnPty {
    enum class Port { Open, Closed };

    explicit WindowOnPty(Port port = Port::Open) {
        form.show();
        if (port == Port::Open) form.OpenCOM->click();
    }

    Pty device;
    TMainForm form{Ports({device.path()})};
};

// The entry `text` of the submenu `submenu` among the widget's menu actions, or null.
inline QAction* MenuEntry(QWidget& widget, const QString& submenu, const QString& text) {
    for (QAction* a : widget.actions())
        if (a->menu() && a->text() == submenu)
            for (QAction* entry : a->menu()->actions())
                if (entry->text() == text) return entry;
    return nullptr;
}

} // namespace tamsel::test
