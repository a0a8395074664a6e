// SPDX-License-Identifier: GPL-3.0-or-later
#include "send/SendWait.h"

#include <QEventLoop>
#include <QWidget>
#include <algorithm>
#include <climits>
#include <utility>

namespace tamsel {

SendWait::SendWait(QWidget* window, std::size_t total, std::function<void()> firstWait)
    : m_progress(window), m_firstWait(std::move(firstWait)), m_total(total) {
    m_progress.setWindowTitle(QStringLiteral("Sending"));
    m_progress.setAccessibleName(QStringLiteral("Sending"));
    m_progress.setCancelButtonText(QStringLiteral("Cancel"));
    m_progress.setMinimumDuration(INT_MAX); // shown by our own timer, not by the dialog's estimate
    m_progress.setAutoClose(false);
    m_progress.setAutoReset(false);
    m_progress.setRange(0, static_cast<int>(std::min<std::size_t>(total, INT_MAX)));
    m_progress.hide();
    connect(&m_progress, &QProgressDialog::canceled, this, &SendWait::Cancel);
    m_showTimer.setSingleShot(true);
    connect(&m_showTimer, &QTimer::timeout, &m_progress, &QWidget::show);
    m_showTimer.start(kShowAfter);
}

void SendWait::ShowProgress(std::size_t sent) {
    const std::size_t done = std::min(m_sent + sent, m_total);
    m_progress.setValue(static_cast<int>(std::min<std::size_t>(done, INT_MAX)));
    m_progress.setLabelText(QStringLiteral("Sending to the device: %1 of %2 bytes sent.")
                                .arg(static_cast<qulonglong>(done))
                                .arg(static_cast<qulonglong>(m_total)));
}

bool SendWait::Wait(std::size_t sent, std::chrono::milliseconds slice) {
    if (m_firstWait) std::exchange(m_firstWait, nullptr)();
    ShowProgress(sent);
    if (m_cancelled) return false;
    // A local loop rather than processEvents(): it sleeps until an event or the slice's end.
    QEventLoop loop;
    m_loop = &loop;
    QTimer::singleShot(slice, &loop, &QEventLoop::quit);
    if (loop.exec() < 0) Cancel(); // the application is quitting: no event loop runs any more
    m_loop = nullptr;
    return !m_cancelled;
}

void SendWait::Cancel() {
    m_cancelled = true;
    if (m_loop) m_loop->quit();
}

} // namespace tamsel
