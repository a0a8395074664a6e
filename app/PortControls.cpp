// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/PortControls.h"

#include "access/Announcer.h"
#include "app/FittingLabel.h"
#include "app/RateList.h"
#include "link/ComError.h"
#include "link/ComPort.h"
#include "link/PortDiscovery.h"
#include "link/RateTable.h"
#include "link/StrToInt.h"
#include "net/NetAddress.h"

#include <QComboBox>
#include <QEventLoop>
#include <QFontMetrics>
#include <QMessageBox>
#include <QScreen>
#include <QStandardItemModel>
#include <QTimer>
#include <algorithm>
#include <cerrno>

namespace tamsel {

PortControls::PortControls(TComPort& port, PortLister listPorts, QComboBox* ports, QComboBox* rates,
                           FittingLabel* status, QWidget* window)
    : QObject(window), m_port(port),
      m_listPorts(listPorts ? std::move(listPorts) : PortLister([] { return ListSerialPorts(); })),
      m_ports(ports), m_rates(rates), m_status(status), m_window(window),
      m_statusNotices(new Announcer(window)) {
    connect(m_ports, &QComboBox::currentIndexChanged, this, [this](int index) {
        m_ports->setToolTip(m_ports->itemData(index, Qt::ToolTipRole).toString());
        m_ports->setAccessibleDescription(m_ports->itemData(index, Qt::AccessibleDescriptionRole).toString());
    });
    m_statusNotices->setObjectName(QStringLiteral("StatusNotices"));
    AddOtherRateMenu(m_rates);
    // Waiting for a server, the window goes on: it repaints, and "Close COM" cancels.
    m_port.OnConnectWait = [](std::chrono::milliseconds slice) {
        QEventLoop loop;
        QTimer::singleShot(slice, &loop, &QEventLoop::quit);
        loop.exec();
        return true;
    };
}

void PortControls::Rescan() {
    m_ports->clear();
    for (const std::string& port : m_listPorts())
        Append(QString::fromUtf8(port.data(), static_cast<qsizetype>(port.size())));
    for (const QString& kept : m_kept)
        if (Find(kept) < 0) Append(kept);
    if (!m_namedPort.isEmpty() && Find(m_namedPort) < 0) Append(m_namedPort);
    // The open port stays selected while it is listed, so that the list agrees with the line and
    // closing and opening again (as after a replug) opens the same device.
    const int open = m_port.Connected() ? Find(QString::fromStdString(m_port.Port())) : -1;
    m_ports->setCurrentIndex(open >= 0 ? open : (m_ports->count() > 0 ? 0 : -1));
}

void PortControls::Select(const QString& path) {
    m_namedPort = path;
    if (Find(path) < 0) Append(path);
    m_ports->setCurrentIndex(Find(path));
}

void PortControls::SetKept(const QStringList& paths) {
    for (const QString& gone : m_kept)
        if (!paths.contains(gone) && gone != m_namedPort) m_ports->removeItem(Find(gone));
    m_kept = paths;
    for (const QString& kept : m_kept)
        if (Find(kept) < 0) Append(kept);
}

int PortControls::Find(const QString& path) const {
    return m_ports->findText(path, Qt::MatchExactly | Qt::MatchCaseSensitive);
}

void PortControls::Append(const QString& path) {
    // The list is too narrow for long paths: the tip gives the whole path and the device.
    const QString device = QString::fromStdString(DescribePort(path.toStdString()));
    // Appended with its tips already set: adding the first entry selects it at once.
    auto* item = new QStandardItem(path);
    item->setToolTip(device.isEmpty() ? path : path + QLatin1Char('\n') + device);
    item->setData(device, Qt::AccessibleDescriptionRole);
    static_cast<QStandardItemModel*>(m_ports->model())->appendRow(item);
}

bool PortControls::Open() {
    m_lineState.clear(); // the lines of the connection before
    m_closedState.clear();
    try {
        m_port.SetPort(m_ports->currentText().toStdString()); // empty when nothing is selected
        if (IsNetworkPort(m_port.Port())) SetClosedState(QStringLiteral("connecting\u2026"));
        m_closedState.clear();
        m_port.Open();
        m_port.SetBaudRate(TBaudRate::br1200);
        // The rate's text is read as a number and never sent, so it needs no bytes: as UTF-8,
        // any text that is not a number is refused and shown in the message as it stands.
        if (const int rate = StrToInt(m_rates->currentText().toStdString()); IsAcceptedRate(rate))
            m_port.SetBitsPerSecond(rate);
        // The received-bytes notification is on from Open(): there is nothing to switch on.
        ShowStatus();
        return true;
    } catch (const std::exception& e) {
        ShowStatus();
        ShowOpenFailure(e);
        return false;
    }
}

void PortControls::ShowOpenFailure(const std::exception& e) {
    const auto* com = dynamic_cast<const EComPort*>(&e);
    if (com && com->ErrorCode() == ECANCELED) return; // the user closed the port while it connected
    QMessageBox box(QMessageBox::Critical, QStringLiteral("Error"), QString(), QMessageBox::Ok, m_window);
    // A path is one word that cannot wrap: one far wider than a message box loses its middle, so
    // that the error and its number stay in view (the list's tip gives the whole path).
    const QScreen* screen = m_window->screen();
    const int room = std::min(400, screen ? screen->availableGeometry().width() / 2 : 400);
    const QString port =
        box.fontMetrics().elidedText(QString::fromStdString(m_port.Port()), Qt::ElideMiddle, room);
    box.setText(port + QStringLiteral(": ") + QString::fromUtf8(e.what()));
    if (com) {
        std::string more = OpenFailureHint(com->ErrorCode());
        if (!com->Detail().empty()) more += (more.empty() ? "" : " ") + com->Detail();
        box.setInformativeText(QString::fromStdString(more));
    }
    box.exec();
}

void PortControls::Close() {
    m_port.Close();
    ShowStatus();
}

void PortControls::ShowStatus() {
    // The path is the head and the rest the tail: a long path loses its middle, so that the
    // rate and "open" stay in view.
    if (m_port.Connected()) {
        const QString note = QString::fromStdString(m_port.StatusNote());
        const QString rate =
            m_port.RateApplies() ? QStringLiteral(" \u00b7 %1").arg(m_port.BitsPerSecond()) : QString();
        m_status->SetFullText(
            QString::fromStdString(m_port.Port()),
            rate + QStringLiteral(" \u00b7 open") +
                (note.isEmpty() ? QString() : QStringLiteral(" \u00b7 ") + note) +
                (m_lineState.isEmpty() ? QString() : QStringLiteral(" \u00b7 ") + m_lineState));
    } else {
        m_lineState.clear();
        m_status->SetFullText(QStringLiteral("closed") + (m_closedState.isEmpty()
                                                              ? QString()
                                                              : QStringLiteral(" \u00b7 ") + m_closedState));
    }
    const QString status = m_status->FullText();
    m_window->setAccessibleDescription(status);
    // The window's description is read only with the window; a notice is read wherever the focus is.
    if (!m_toldStatus.isNull() && status != m_toldStatus)
        m_statusNotices->Say(QString(status).replace(QStringLiteral(" \u00b7 "), QStringLiteral(", ")));
    m_toldStatus = status;
    if (OnStatusShown) OnStatusShown();
}

void PortControls::SetClosedState(const QString& text) {
    m_closedState = text;
    ShowStatus();
}

void PortControls::SetLineState(const QString& text) {
    m_lineState = text;
    ShowStatus();
}

} // namespace tamsel
