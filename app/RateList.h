// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

class QComboBox;

namespace tamsel {

// Selects `bitsPerSecond` in the rate list. A rate the list lacks takes the one place after
// "115200" (replacing the rate chosen there before), so the eight rates stay as they are.
void SelectRate(QComboBox* rates, int bitsPerSecond);

// Gives the rate list a context menu with "Other rate…", which asks for any rate the port
// accepts and selects it as SelectRate does.
void AddOtherRateMenu(QComboBox* rates);

} // namespace tamsel
