// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/LineMenu.h"

#include "app/PortControls.h"
#include "link/ComPort.h"

#include <QAction>
#include <QMenu>
#include <QWidget>
#include <sys/ioctl.h>

namespace tamsel {

namespace {
// Turns menu entries and their keys into calls on the port, and keeps the entries in step with it.
// A triggered action runs its call through the reporter, then Refresh reads the port back, so the
// ticks end up showing the port's state and not the click. Refresh also runs when the menu is
// about to open and through OnStatusShown. Modem line changes travel the other way, from the
// port's callback to the status text.
const QString kNoLines = QStringLiteral("This port has no modem lines (a pseudo-terminal, or a USB device "
                                        "without them): DTR and RTS cannot be set.");
const QString kClosed = QStringLiteral("Open the port first.");
} // namespace

LineMenu::LineMenu(TComPort& port, PortControls& controls, QWidget* pane, QWidget* window, Reporter report)
    : QObject(pane), m_port(port), m_controls(controls), m_window(window), m_report(std::move(report)),
      m_menu(new QMenu(QStringLiteral("Line"), pane)) {
    m_menu->setToolTipsVisible(true);
    // Qt has flipped the tick by the time triggered arrives, so isChecked is the state being asked
    // for.
    m_dtr = Add(QStringLiteral("DTR on"), "Ctrl+Shift+D", [this] { m_port.SetDtr(m_dtr->isChecked()); });
    // Ticking one RTS entry holds RTS so; unticking it gives RTS back to the sends.
    m_rtsOn = Add(QStringLiteral("RTS on"), "Ctrl+Shift+R",
                  [this] { m_port.SetRtsChoice(m_rtsOn->isChecked() ? std::optional(true) : std::nullopt); });
    // Ticking this while "RTS on" is ticked replaces the choice true with false; the Refresh that
    // follows unticks the other entry.
    m_rtsOff = Add(QStringLiteral("RTS off"), nullptr, [this] {
        m_port.SetRtsChoice(m_rtsOff->isChecked() ? std::optional(false) : std::nullopt);
    });
    for (QAction* tick : {m_dtr, m_rtsOn, m_rtsOff})
        tick->setCheckable(true);
    m_menu->addSeparator();
    m_resetPulse = Add(QStringLiteral("Reset the device (DTR pulse, Arduino)"), "Ctrl+Shift+U",
                       [this] { m_port.ResetDevice(TComPort::Reset::DtrPulse); });
    m_resetEsp32 = Add(QStringLiteral("Reset the device (EN/IO0, ESP32)"), "Ctrl+Shift+E",
                       [this] { m_port.ResetDevice(TComPort::Reset::Esp32); });
    m_break = Add(QStringLiteral("Send break"), "Ctrl+Shift+B", [this] { m_port.SendBreak(); });
    connect(m_menu, &QMenu::aboutToShow, this, &LineMenu::Refresh);
    pane->addAction(m_menu->menuAction());

    // Both callbacks use `this`, so neither may be called after the LineMenu is gone.
    m_port.OnModemLines = [this](int bits) { m_controls.SetLineState(LineStateText(bits)); };
    m_controls.OnStatusShown = [this] { Refresh(); };
    Refresh();
}

QAction* LineMenu::Add(const QString& text, const char* keys, std::function<void()> run) {
    QAction* action = m_menu->addAction(text);
    if (keys) {
        action->setShortcut(QKeySequence(QString::fromLatin1(keys)));
        m_window->addAction(action); // the keys work without the menu open
    }
    connect(action, &QAction::triggered, this, [this, run = std::move(run)] {
        m_report(run);
        Refresh(); // a refused change leaves the tick as the port stands
    });
    return action;
}

void LineMenu::Refresh() {
    const bool open = m_port.Connected();
    // Closed, the ticks are remembered for the next open; open, they need lines to act on.
    const bool lines = !open || m_port.HasModemLines();
    for (QAction* tick : {m_dtr, m_rtsOn, m_rtsOff}) {
        tick->setEnabled(lines);
        tick->setToolTip(lines ? QString() : kNoLines);
    }
    m_dtr->setChecked(m_port.Dtr());
    // An empty choice equals neither true nor false, so both entries are unticked while the sends
    // control RTS.
    m_rtsOn->setChecked(m_port.RtsChoice() == std::optional(true));
    m_rtsOff->setChecked(m_port.RtsChoice() == std::optional(false));
    // Unlike the ticks, a reset needs an open port too. A closed port is named as the reason
    // first.
    for (QAction* reset : {m_resetPulse, m_resetEsp32}) {
        reset->setEnabled(open && m_port.HasModemLines());
        reset->setToolTip(!open ? kClosed : m_port.HasModemLines() ? QString() : kNoLines);
    }
    // A break needs only an open port, not modem lines.
    m_break->setEnabled(open);
    m_break->setToolTip(open ? QString() : kClosed);
}

// `bits` is a mask of TIOCM_ flags: TIOCM_CTS | TIOCM_CD gives "CTS on, DSR off, DCD on, RI off".
QString LineMenu::LineStateText(int bits) {
    QStringList lines;
    const std::pair<int, const char*> names[] = {
        {TIOCM_CTS, "CTS"}, {TIOCM_DSR, "DSR"}, {TIOCM_CD, "DCD"}, {TIOCM_RNG, "RI"}};
    for (auto [bit, name] : names)
        lines << QStringLiteral("%1 %2").arg(QLatin1String(name),
                                             (bits & bit) ? QStringLiteral("on") : QStringLiteral("off"));
    return lines.join(QStringLiteral(", "));
}

} // namespace tamsel
