// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QObject>
#include <functional>

class QAction;
class QMenu;
class QWidget;

namespace tamsel {

class PortControls;
class TComPort;

// The "Line" submenu of the output pane's context menu, with its keys: DTR and RTS ticks, the
// board resets and a break. While the port is open and the lines CTS, DSR, DCD or RI change,
// the status text shows their state. On a port without modem lines the entries are disabled,
// the tooltip saying why.
class LineMenu : public QObject {
public:
    using Reporter = std::function<void(const std::function<void()>&)>;

    // Adds the submenu to `pane` and the keys to `window`; failures go to `report`.
    LineMenu(TComPort& port, PortControls& controls, QWidget* pane, QWidget* window, Reporter report);

    QMenu* Menu() const { return m_menu; }
    // Enables the entries and sets the ticks as the port stands now.
    void Refresh();

    static QString LineStateText(int bits);

private:
    QAction* Add(const QString& text, const char* keys, std::function<void()> run);

    TComPort& m_port;
    PortControls& m_controls;
    QWidget* m_window;
    Reporter m_report;
    QMenu* m_menu;
    QAction *m_dtr, *m_rtsOn, *m_rtsOff, *m_resetPulse, *m_resetEsp32, *m_break;
};

} // namespace tamsel
