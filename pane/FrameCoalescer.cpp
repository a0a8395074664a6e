// SPDX-License-Identifier: GPL-3.0-or-later
#include "pane/FrameCoalescer.h"

#include <algorithm>
#include <utility>

namespace tamsel {

FrameCoalescer::FrameCoalescer(double refreshHz, std::function<void()> showFrame)
    : m_showFrame(std::move(showFrame)),
      m_frameMs(std::max(1, static_cast<int>(2000.0 / (refreshHz > 0 ? refreshHz : 60.0)))) {
    m_timer.setSingleShot(true);
    QObject::connect(&m_timer, &QTimer::timeout, [this] {
        m_due = false;
        m_showFrame();
    });
    m_sinceFrame.start();
}

// A change that comes a frame time or more after the last frame is shown straight away, in the
// wake-up that brought it; an earlier one waits for a later change, or at the latest two frame
// times after the last frame, so a steady stream of lines costs no wake-ups of its own.
void FrameCoalescer::Schedule() {
    const qint64 since = m_sinceFrame.elapsed();
    if (since >= m_frameMs) {
        m_timer.start(0);
        m_due = true;
    } else if (!m_timer.isActive()) {
        m_timer.start(static_cast<int>(2 * m_frameMs - since));
    }
}

} // namespace tamsel
