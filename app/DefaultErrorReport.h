// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>
#include <string_view>

class QWidget;

namespace tamsel {

// The message of an error with "." appended when its last character sorts after "."
// (a message ending in a letter or digit gets a period, one ending in ")" does not).
std::string DefaultReportText(std::string_view message);

// The one place errors that escape a handler are shown: a modal box captioned with the
// application title, an error icon and OK, and `informative` below the message when given.
// The program goes on running.
void ShowDefaultErrorReport(QWidget* parent, std::string_view message, std::string_view informative = {});

} // namespace tamsel
