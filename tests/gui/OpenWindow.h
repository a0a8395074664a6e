#pragma once

#include "PortList.h"
#include "app/TamselMain.h"
#include "support/Pty.h"

#include <QPushButton>

namespace tamsel::test {

// A shown window with the port open on a fresh device.
struct OpenWindow {
    Pty device;
    TMainForm form{Ports({device.path()})};
    OpenWindow() {
        form.show();
        form.OpenCOM->click();
    }
};

} // namespace tamsel::test
