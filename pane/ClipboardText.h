// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "lines/LineStore.h"

#include <QByteArray>

class QMimeData;

namespace tamsel {

// The pane's bytes between two positions as UTF-8, lines joined by "\n": each byte is the
// Latin-1 character of that value. Built in one pass into a buffer of the exact size.
QByteArray Utf8Between(const LineStore& store, LineStore::Pos from, LineStore::Pos to);

// What the clipboard gets for a copy: the one UTF-8 buffer under "text/plain;charset=utf-8"
// and "text/plain" (shared, not copied). The clipboard owns it and deletes it when another
// program takes the clipboard.
QMimeData* TextMimeData(QByteArray utf8);

} // namespace tamsel
