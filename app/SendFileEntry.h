// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <functional>

class QLineEdit;

namespace tamsel {

// "Send a file…" in the send field's context menu, and Ctrl+Shift+O in the field: asks for a
// file and hands its path to `send`.
void AddSendFileEntry(QLineEdit* field, std::function<void(const QString& path)> send);

} // namespace tamsel
