// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QWidget>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>

class QLineEdit;

namespace tamsel::bench {

// What a run needs from a window: open the port the way its button does, count what arrived,
// check it, and the viewport whose paints show it.
struct Subject {
    std::unique_ptr<QWidget> window;
    QLineEdit* keyTarget = nullptr;
    QWidget* viewport = nullptr;
    QWidget* scrollBar = nullptr;
    std::function<void()> open;
    std::function<std::size_t()> lineCount;
    std::function<bool(std::size_t lines, std::size_t length)> exact;
};

// Shows a window and waits (up to 2 s) until it is exposed: under X the window is mapped
// later, and until then a repaint draws nothing.
void ShowExposed(QWidget& window);

// The real window (TMainForm) on `port`, opened through "Open COM", in the Latin-1 view
// whatever the user's preferences say.
Subject NewWindow(const std::string& port);
// The pane the program had before, a QPlainTextEdit, under the same receive handler.
Subject PreviousWindow(const std::string& port);

struct Result {
    double mbps = 0, linesPerSecond = 0;
    double maxStallMs = 0, maxKeyToPaintMs = 0;
    double rssPerLine = 0;
    bool exact = false;
    int keysShown = 0; // key presses whose paint came during the stream
    // Share of the stream the serial thread was ready to run but had no CPU; -1: not found.
    double serialCpuWait = -1;

    // The key-to-paint figure, or "-" when the stream ended before a key was shown.
    std::string KeyToPaintText() const;
};

// Streams `lines` lines of `length` bytes through a pty into a window as fast as it takes them.
Result EndToEnd(const std::function<Subject(const std::string&)>& make, std::size_t lines,
                std::size_t length);
// The same with a stream of `lines` lines made by the caller; `exact` is left false.
Result EndToEnd(const std::function<Subject(const std::string&)>& make, std::string stream,
                std::size_t lines);

// The pty's own rate: a plain read loop on the raw slave, fed the same way. Beside a worker,
// another thread of this process works 0.3 ms and sleeps 0.3 ms in turn meanwhile, as a GUI
// thread taking a stream in batches does.
struct Drain {
    double mbps = 0;
    // Share of the drain the reading thread was ready to run but had no CPU; -1: unknown.
    double cpuWait = -1;
};
Drain RawDrain(std::size_t lines, std::size_t length, bool besideWorker = false);

} // namespace tamsel::bench
