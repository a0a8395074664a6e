// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <QStringList>
#include <optional>

namespace tamsel {

// What the command line asks for. Without options the program starts exactly as it always does.
struct CommandLineOptions {
    enum class Action { Run, ShowHelp, ShowVersion, ListPorts };
    Action action = Action::Run;
    std::optional<QString> port; // pre-select this port, added to the list when the system lacks it
    std::optional<int> baud;     // pre-select this rate, added to the rate list when it lacks it
    bool open = false;           // press "Open COM" once the window is up
    std::optional<QString> log;  // append every received byte to this file
    std::optional<QString> view; // "latin1", "utf8" or "hex": how the pane shows bytes, for this run
    std::optional<bool> colours; // colour escape sequences drawn as colours, for this run
    bool plot = false;           // show the "Plot values" window once the window is up
};

// The outcome of reading the command line: the options, or the text to print and the exit code
// to end with (help and version on stdout with 0, a bad command line on stderr with 2).
struct CommandLineResult {
    CommandLineOptions options;
    QString message;
    int exitCode = 0;

    bool IsError() const { return exitCode != 0; }
};

inline constexpr int kBadCommandLine = 2;

// Reads the arguments (the program name first). Pure: needs no application object and no display.
CommandLineResult ParseCommandLine(const QStringList& arguments);

} // namespace tamsel
