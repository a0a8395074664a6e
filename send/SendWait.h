// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QObject>
#include <QProgressDialog>
#include <QTimer>
#include <chrono>
#include <cstddef>
#include <functional>

class QEventLoop;
class QWidget;

namespace tamsel {

// One send of the window while it waits for the device: the window's event loop runs in
// slices (it repaints, received lines appear, buttons answer), and a send still running after
// kShowAfter shows a progress window with Cancel.
class SendWait : public QObject {
public:
    static constexpr std::chrono::milliseconds kShowAfter{300};

    // `firstWait` runs once, when the send first has to wait for the device.
    SendWait(QWidget* window, std::size_t total, std::function<void()> firstWait);

    // TComPort::OnWriteWait for the current write: `sent` of it went out so far.
    bool Wait(std::size_t sent, std::chrono::milliseconds slice);
    // Ends the send at the next chance (Cancel, "Close COM", closing the window).
    void Cancel();
    bool Cancelled() const { return m_cancelled; }

    // Counts the bytes of a finished write.
    void WriteDone(std::size_t sent) { m_sent += sent; }
    std::size_t Sent() const { return m_sent; }
    std::size_t Total() const { return m_total; }

private:
    void ShowProgress(std::size_t sent);

    QProgressDialog m_progress;
    QTimer m_showTimer;
    QEventLoop* m_loop = nullptr;
    std::function<void()> m_firstWait;
    std::size_t m_sent = 0;
    std::size_t m_total;
    bool m_cancelled = false;
};

} // namespace tamsel
