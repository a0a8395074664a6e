// SPDX-License-Identifier: GPL-3.0-or-later
#include "access/Panel.h"

#include "access/AccessFactory.h"

namespace tamsel {

// Each panel constructed makes sure the accessibility factory is installed.
Panel::Panel(QWidget* parent) : QFrame(parent) {
    InstallAccessFactory();
}

} // namespace tamsel
