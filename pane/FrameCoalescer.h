// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QElapsedTimer>
#include <QTimer>

#include <functional>

namespace tamsel {

// Gathers the output pane's received changes into display frames: however many changes come,
// the pane shows them at most once per frame time. Received text is shown at most every second
// display refresh: smooth enough for reading, and each shown frame costs the X server and this
// process a round of wake-ups.
class FrameCoalescer {
public:
    // `showFrame` runs at each frame; it calls Shown() when it showed something.
    FrameCoalescer(double refreshHz, std::function<void()> showFrame);

    // A received change wants a frame. Once one is due, a flood of lines costs no timer calls.
    void Changed() {
        if (!m_due) Schedule();
    }
    // A frame was shown: the next frame time counts from now.
    void Shown() { m_sinceFrame.restart(); }

private:
    void Schedule();

    std::function<void()> m_showFrame;
    QTimer m_timer;
    int m_frameMs = 16;
    bool m_due = false; // the frame is set for the next turn of the event loop
    QElapsedTimer m_sinceFrame;
};

} // namespace tamsel
