// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QObject>
#include <functional>
#include <string>

class QAction;

namespace tamsel {

class Announcer;
class OutputPane;
class SendControls;

// "Local echo" in the output pane's context menu (off at first): each line sent also goes into
// the pane, as the window's own lines, and is told to a screen reader as "sent: …".
class LocalEcho : public QObject {
    Q_OBJECT
public:
    // `addOwnLines` puts bytes into the pane as its own lines (OutputPane::AppendOwnLines).
    LocalEcho(SendControls& sender, OutputPane* pane, std::function<void(const std::string&)> addOwnLines);

    QAction* Action() const { return m_action; }
    Announcer* Notices() const { return m_notices; }

private:
    void Echo(const std::string& bytes);

    OutputPane* m_pane;
    std::function<void(const std::string&)> m_addOwnLines;
    QAction* m_action;
    Announcer* m_notices;
};

} // namespace tamsel
