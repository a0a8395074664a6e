// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/AddressSpace.h"

#include <QThreadPool>
#include <malloc.h>

namespace tamsel {

void SpareAddressSpace() {
    ::mallopt(M_ARENA_MAX, 1); // nearly all allocation is on the GUI thread anyway
    QThreadPool* pool = QThreadPool::globalInstance();
    pool->setStackSize(2u << 20); // the pool's jobs are short fills and image conversions
    pool->setExpiryTimeout(-1);   // an idle thread sleeps until work comes: no timer, no wake-ups
}

} // namespace tamsel
