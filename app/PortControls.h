// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>
#include <string>
#include <vector>

class QComboBox;
class QWidget;

namespace tamsel {

class Announcer;
class FittingLabel;
class TComPort;

// The window's port controls: the port list (each entry with a tip giving the whole path and
// the device), opening the chosen port at the chosen rate, closing it, and the status text
// that says whether the port is open.
class PortControls : public QObject {
public:
    using PortLister = std::function<std::vector<std::string>()>;

    PortControls(TComPort& port, PortLister listPorts, QComboBox* ports, QComboBox* rates,
                 FittingLabel* status, QWidget* window);

    // Fills the list anew from the system's ports and selects the open port while it is listed,
    // else the first. The open port is not touched. Raises what listing the ports raises, with
    // the list left empty.
    void Rescan();
    // Selects `path`, adding it when the system does not list it (a pty, a link, a late
    // adapter); rescans keep it in the list.
    void Select(const QString& path);
    // Ports kept in the list after the system's own (remembered network ports), in this order.
    void SetKept(const QStringList& paths);
    // Opens the selected port, at 1200 bits/s unless the rate list names a rate the port accepts.
    // A failure is shown in a dialog of its own; false then. A failure after the open itself
    // leaves the port open.
    bool Open();
    void Close();
    // Shows the port's state in the status text and in the window's accessible description;
    // a change is also told to a screen reader.
    void ShowStatus();
    // Text shown after "open" while the port is open (the modem lines' state); empty for none.
    void SetLineState(const QString& text);
    // Text shown after "closed" while the port is closed (a wait for the device); empty for none.
    void SetClosedState(const QString& text);
    // Called after every ShowStatus(), so that what depends on the port's state follows it.
    std::function<void()> OnStatusShown;

private:
    int Find(const QString& path) const;
    void Append(const QString& path);
    void ShowOpenFailure(const std::exception& e);

    TComPort& m_port;
    PortLister m_listPorts;
    QComboBox* m_ports;
    QComboBox* m_rates;
    FittingLabel* m_status;
    QWidget* m_window;
    QString m_namedPort; // a port the user named, kept in the list across rescans
    QStringList m_kept;
    Announcer* m_statusNotices;
    QString m_toldStatus; // null until the first status is shown
    QString m_lineState, m_closedState;
};

} // namespace tamsel
