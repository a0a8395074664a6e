// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "app/CommandLine.h"

namespace tamsel {

class TMainForm;

// Applies the command line's selections to a window that has finished its start-up, and queues
// the "Open COM" press for when the event loop runs. Without options nothing changes.
void ApplyStartOptions(TMainForm& form, const CommandLineOptions& options);

} // namespace tamsel
