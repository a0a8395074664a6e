// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/NetworkPorts.h"

#include "app/PortControls.h"
#include "net/NetAddress.h"
#include "prefs/Preferences.h"

#include <QComboBox>
#include <QInputDialog>
#include <QMenu>
#include <QMessageBox>

namespace tamsel {

// Keeps the network port names in one preference and passes them on to PortControls. No second
// copy is held here: Add, Forget and the menu read the preference through Remembered, and Store
// writes it and then hands over the same list. The context menu of the port box leads to Ask,
// which repeats Add until a name is accepted, or to Forget.
NetworkPorts::NetworkPorts(PortControls& controls, Preferences& preferences, QComboBox* ports)
    : QObject(ports), m_controls(controls), m_preferences(preferences), m_ports(ports) {
    m_ports->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(m_ports, &QWidget::customContextMenuRequested, this, &NetworkPorts::ShowMenu);
    m_controls.SetKept(Remembered());
}

QStringList NetworkPorts::Remembered() const {
    // Names are kept in one value, a space between two; a name never holds a space (ParseNetAddress
    // refuses it).
    QStringList names = QString::fromStdString(m_preferences.Get(kPreference, "")).split(QLatin1Char(' '));
    // Splitting an empty value gives one empty string, which would otherwise count as a name.
    names.removeAll(QString());
    return names;
}

void NetworkPorts::Store(const QStringList& names) {
    m_preferences.Set(kPreference, names.join(QLatin1Char(' ')).toStdString());
    m_controls.SetKept(names);
}

QString NetworkPorts::Add(const QString& name) {
    const QString trimmed = name.trimmed();
    if (!ParseNetAddress(trimmed.toStdString())) return QString::fromLatin1(kNetAddressForm);
    QStringList names = Remembered();
    if (!names.contains(trimmed)) Store(names << trimmed);
    // Also selects a name that was remembered before. Store has to come first, so that
    // PortControls has a new name before it is looked up; an index of -1 would clear the
    // selection.
    m_ports->setCurrentIndex(m_ports->findText(trimmed, Qt::MatchExactly | Qt::MatchCaseSensitive));
    return {};
}

void NetworkPorts::Forget(const QString& name) {
    QStringList names = Remembered();
    // An unknown name removes nothing, so nothing is written.
    if (names.removeAll(name) > 0) Store(names);
}

void NetworkPorts::ShowMenu(const QPoint& where) {
    QMenu menu(m_ports);
    QAction* add = menu.addAction(QStringLiteral("Network port\u2026"));
    const QString selected = m_ports->currentText();
    QAction* forget = menu.addAction(QStringLiteral("Forget this network port"));
    forget->setEnabled(Remembered().contains(selected));
    // exec gives null when the menu is dismissed, which matches neither action.
    QAction* chosen = menu.exec(m_ports->mapToGlobal(where));
    if (chosen == add) Ask();
    if (chosen == forget) Forget(selected);
}

void NetworkPorts::Ask() {
    QString text = IsNetworkPort(m_ports->currentText().toStdString()) ? m_ports->currentText()
                                                                       : QStringLiteral("rfc2217://");
    // A refused text is offered again for correction; cancelling ends the loop.
    for (;;) {
        bool ok = false;
        text =
            QInputDialog::getText(m_ports, QStringLiteral("Network port"),
                                  QStringLiteral("A serial port on another machine: rfc2217://HOST:PORT "
                                                 "(RFC 2217, e.g. ser2net) or tcp://HOST:PORT (raw bytes)."),
                                  QLineEdit::Normal, text, &ok);
        if (!ok) return;
        const QString refused = Add(text);
        if (refused.isEmpty()) return;
        QMessageBox::warning(m_ports, QStringLiteral("Network port"), refused);
    }
}

} // namespace tamsel
