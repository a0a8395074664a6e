// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/ReopenControls.h"

#include "app/PortControls.h"
#include "link/ComPort.h"
#include "link/PortDiscovery.h"
#include "net/NetAddress.h"

#include <QAbstractButton>
#include <QAction>
#include <QWidget>
#include <cerrno>

namespace tamsel {

// Follows the port through the status updates of PortControls, noting the path and identity of
// each newly opened device while it can still be read. When the line is lost, TakeLoss starts a
// wait: a repeating timer for a network port, a DeviceWatch for a local one. Both lead to Found,
// which opens the port, marks the gap and selects the new path. The number in m_wait ties each
// report to its wait, so that one arriving after StopWaiting or a newer loss is ignored.
ReopenControls::ReopenControls(TComPort& port, PortControls& controls, Preferences& preferences,
                               QWidget* pane, QAbstractButton* openButton, QAbstractButton* closeButton,
                               std::function<void(const std::string&)> showMark)
    : QObject(pane), m_port(port), m_controls(controls), m_showMark(std::move(showMark)),
      m_preferences(preferences),
      m_action(new QAction(QStringLiteral("Reopen when the device comes back"), pane)) {
    m_action->setCheckable(true);
    // Set before toggled is connected, so that loading the preference does not write it back.
    m_action->setChecked(m_preferences.GetBool(kPreference, false));
    connect(m_action, &QAction::toggled, this, [this](bool on) {
        m_preferences.SetBool(kPreference, on);
        if (!on) StopWaiting();
    });
    pane->addAction(m_action);
    m_retry.setSingleShot(true);
    connect(&m_retry, &QTimer::timeout, this, [this] {
        // Opening a network port can run an event loop, in which the user may end this wait or a
        // new one may begin; the number kept here shows that afterwards. The timer is single-shot,
        // so a slow try never overlaps the next.
        const std::uint64_t wait = m_wait;
        Found(wait, QString::fromStdString(m_path));
        if (wait == m_wait && m_retrying) m_retry.start(kRetry); // not back yet
    });
    // pressed comes before clicked, so the wait is over by the time a click handler runs.
    for (QAbstractButton* button : {openButton, closeButton})
        connect(button, &QAbstractButton::pressed, this, &ReopenControls::StopWaiting);
    // The handler set earlier is kept and called first, as OnStatusShown holds just one function.
    auto before = std::move(m_controls.OnStatusShown);
    m_controls.OnStatusShown = [this, before = std::move(before)] {
        if (before) before();
        PortShown();
    };
}

ReopenControls::~ReopenControls() = default;

void ReopenControls::PortShown() {
    if (!m_port.Connected()) {
        m_taken = false;
        return;
    }
    // The status is shown many times during one connection; the identity is read at the first
    // only.
    if (m_taken) return;
    m_taken = true;
    m_path = m_port.Port();
    m_identity = PortIdentity(m_path, m_place.sysRoot);
}

bool ReopenControls::TakeLoss() {
    if (!m_action->isChecked() || m_path.empty()) return false;
    StopWaiting();
    m_lostAt = QDateTime::currentDateTime();
    m_failureShown = false;
    const std::uint64_t wait = ++m_wait;
    const QString name = QString::fromStdString(m_path);
    if (IsNetworkPort(m_path)) {
        m_retrying = true;
        m_retry.start(kRetry);
        m_controls.SetClosedState(QStringLiteral("%1 is gone; connecting again every %2 s")
                                      .arg(name)
                                      .arg(static_cast<int>(kRetry.count())));
        return true;
    }
    m_watch =
        std::make_unique<DeviceWatch>(m_identity, m_path, m_place, [this, wait](const std::string& path) {
            // Queued, so that Found does not run inside the watch's own callback, where resetting
            // m_watch would destroy the caller.
            QMetaObject::invokeMethod(
                this, [this, wait, path = QString::fromStdString(path)] { Found(wait, path); },
                Qt::QueuedConnection);
        });
    if (int error = m_watch->Error(); error != 0) {
        m_watch.reset();
        m_controls.SetClosedState(
            QStringLiteral("%1 is gone; cannot watch for it (error %2)").arg(name).arg(error));
        return true;
    }
    m_controls.SetClosedState(QStringLiteral("%1 is gone; waiting for it to come back").arg(name));
    return true;
}

void ReopenControls::Found(std::uint64_t wait, const QString& path) {
    if (wait != m_wait || !Waiting()) return;
    m_port.SetPort(path.toStdString());
    try {
        m_port.Open();
    } catch (const std::exception& e) {
        // The old node may outlive the hang-up for a moment: a device still going is not back.
        const auto* com = dynamic_cast<const EComPort*>(&e);
        const int error = com ? com->ErrorCode() : 0;
        if (error == ENOENT || error == ENODEV || error == ENXIO || error == EIO) return;
        // A server not there yet, or one that went away again while it was asked.
        if (error == ECONNREFUSED || error == ETIMEDOUT || error == EHOSTUNREACH || error == ENETUNREACH ||
            error == ECONNRESET || error == ECANCELED)
            return;
        // Told once per wait, since each further attempt may fail the same way; TakeLoss clears
        // the flag.
        if (!m_failureShown)
            m_controls.SetClosedState(QStringLiteral("%1 is back but cannot be opened: %2; still waiting")
                                          .arg(path, QString::fromUtf8(e.what())));
        m_failureShown = true;
        return;
    }
    m_watch.reset();
    // Also tells the timer's handler, which may have called this, not to start another try.
    m_retrying = false;
    const QString format = QStringLiteral("HH:mm:ss");
    // Written before the status update below, which lets PortShown replace m_path: a device gone
    // as /dev/ttyUSB0 and back as /dev/ttyUSB1 needs both names here.
    m_showMark(QStringLiteral("--- %1 gone at %2, back at %3 as %4 ---")
                   .arg(QString::fromStdString(m_path), m_lostAt.toString(format),
                        QDateTime::currentDateTime().toString(format), path)
                   .toStdString());
    m_controls.Select(path);
    m_controls.SetClosedState({}); // shows the open port
}

void ReopenControls::StopWaiting() {
    if (!Waiting()) return;
    m_watch.reset();
    m_retrying = false;
    m_retry.stop();
    // A report already queued for wait 4 finds 5 here and is dropped.
    ++m_wait;
    m_controls.SetClosedState({});
}

} // namespace tamsel
