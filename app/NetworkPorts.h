// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

class QComboBox;

namespace tamsel {

class PortControls;
class Preferences;

// Ports on other machines in the port list: "Network port…" in the list's context menu asks for
// rfc2217://HOST:PORT or tcp://HOST:PORT, selects it and remembers it in the preferences, so the
// list offers it again after a restart; "Forget this network port" takes the selected one out.
class NetworkPorts : public QObject {
    Q_OBJECT
public:
    NetworkPorts(PortControls& controls, Preferences& preferences, QComboBox* ports);

    // Remembers and selects a typed name; the reason it is refused, or empty.
    QString Add(const QString& name);
    void Forget(const QString& name);
    QStringList Remembered() const;

    static constexpr const char* kPreference = "network-ports";

private:
    void ShowMenu(const QPoint& where);
    void Ask();
    void Store(const QStringList& names);

    PortControls& m_controls;
    Preferences& m_preferences; // the window's one store
    QComboBox* m_ports;
};

} // namespace tamsel
