// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "app/TamselMain.h"

#include <string>
#include <vector>

namespace tamsel::test {

// A fixed port list for a window under test, in place of the system's.
inline TMainForm::PortLister Ports(std::vector<std::string> ports) {
    return [ports] { return ports; };
}

} // namespace tamsel::test
