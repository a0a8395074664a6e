// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

namespace tamsel {

// Received text may fill nearly all the address space the program is allowed (ulimit -v), so
// the rest of the program is made to need little of it and no more of it later:
// - one malloc arena: each further one reserves 64 MiB up front the first time a thread mallocs;
// - Qt's raster painting splits large fills over its global thread pool and waits for every
//   part, so a pool thread that cannot be started would hang the window: the pool's threads get
//   small stacks and are kept once started.
// Call once, after the QApplication is made and before the window.
void SpareAddressSpace();

} // namespace tamsel
