// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <string>

namespace tamsel::bench {

// Line i of a run with lines of `length` bytes (its LF included): its number, padded with
// dots, so every line of the pane can be checked.
std::string LineText(std::size_t i, std::size_t length);

// Lines 0 to lines - 1, each with its LF: the stream a test::Feeder plays.
std::string NumberedLines(std::size_t lines, std::size_t length);
// `lines` lines of an ESP-IDF-like boot log as its console sends them (CR LF line ends): a
// level colour (E red, W yellow, I green, D and V plain), "(milliseconds) tag: message", and
// about one line in ten with a degree sign, a micro sign or CJK text.
std::string EspLogStream(std::size_t lines);
// Line i of that log, its CR LF included.
std::string EspLogLine(std::size_t i);

} // namespace tamsel::bench
