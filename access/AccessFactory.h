// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

namespace tamsel {

// Makes Qt's accessibility ask this folder's classes (Panel, Announcer) for their interfaces;
// their constructors call it, more calls do nothing.
void InstallAccessFactory();

} // namespace tamsel
