// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "link/DeviceWatch.h"
#include "prefs/Preferences.h"

#include <QDateTime>
#include <QObject>
#include <QTimer>
#include <chrono>
#include <functional>
#include <memory>
#include <string>

class QAbstractButton;
class QAction;
class QWidget;

namespace tamsel {

class PortControls;
class TComPort;

// "Reopen when the device comes back" (a tick in the output pane's menu, off at first, kept in
// the preferences). On, an unplugged device is waited for instead of reported: the status says
// so, and the same device (PortIdentity), under whatever name it comes back, is opened again at
// the same rate and line settings, with a line in the pane marking the gap. A device that comes
// back but cannot be opened is shown once in the status, and the wait goes on. A network port
// is connected to again every kRetry until the server takes it. "Open COM", "Close COM" and
// unticking end the wait.
class ReopenControls : public QObject {
    Q_OBJECT
public:
    // `showMark` puts a line of its own into the pane.
    ReopenControls(TComPort& port, PortControls& controls, Preferences& preferences, QWidget* pane,
                   QAbstractButton* openButton, QAbstractButton* closeButton,
                   std::function<void(const std::string&)> showMark);
    ~ReopenControls() override;

    // The line was lost: true when the device is now waited for (nothing else to report).
    bool TakeLoss();
    bool Waiting() const { return m_watch != nullptr || m_retrying; }
    void StopWaiting();
    // Where devices are looked for; tests give their own tree.
    void SetPlace(DeviceWatch::Place place) { m_place = std::move(place); }

    QAction* Action() const { return m_action; }
    static constexpr const char* kPreference = "reopen-on-return";
    static constexpr std::chrono::seconds kRetry{3};

private:
    void PortShown();
    void Found(std::uint64_t wait, const QString& path);

    TComPort& m_port;
    PortControls& m_controls;
    std::function<void(const std::string&)> m_showMark;
    Preferences& m_preferences; // the window's one store: two would overwrite each other's file
    QAction* m_action;
    DeviceWatch::Place m_place;
    // The open port's device, taken while it is there.
    bool m_taken = false;
    std::string m_identity, m_path;
    std::unique_ptr<DeviceWatch> m_watch;
    bool m_retrying = false; // a network port: the timer tries it again
    QTimer m_retry;
    std::uint64_t m_wait = 0; // tells a late report of an ended wait apart
    QDateTime m_lostAt;
    bool m_failureShown = false;
};

} // namespace tamsel
