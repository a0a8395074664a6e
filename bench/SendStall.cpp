// SPDX-License-Identifier: GPL-3.0-or-later
#include "SendStall.h"

#include "app/TamselMain.h"
#include "pane/OutputPane.h"
#include "support/Pty.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressDialog>
#include <QPushButton>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <unistd.h>

namespace tamsel::bench {

// Measures how the window copes with a send that meets no reader. A second thread writes short
// lines to the pty master while the GUI thread stays inside the send button's click. The timer's
// handler runs from the event loop during that click: it records the gaps, presses Cancel when the
// time is up and accepts the report box. The line counter is atomic because both threads use it.
SendStallResult SendToADeviceThatReadsNothing(std::size_t bytes, double seconds) {
    test::Pty pty;
    TMainForm form([&] { return std::vector<std::string>{pty.path()}; });
    form.show();
    QApplication::processEvents();
    form.OpenCOM->click();
    form.SerialOut->setText(QString(static_cast<qsizetype>(bytes), QLatin1Char('s')));

    SendStallResult r;
    std::atomic<bool> talking{true};
    std::atomic<std::size_t> linesSent{0};
    std::thread device([&] {
        while (talking) {
            const std::string line = "tick " + std::to_string(linesSent) + "\n";
            if (::write(pty.master(), line.data(), line.size()) > 0) ++linesSent;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    });

    const std::size_t linesBefore = form.SerialIn->LineCount();
    std::size_t sentAtStart = 0;
    QElapsedTimer clock;
    qint64 last = 0;
    bool cancelled = false;
    QTimer tick; // the largest gap between its ticks is the GUI's longest stall
    QObject::connect(&tick, &QTimer::timeout, [&] {
        // The report comes after Cancel, so this test stands before the return on cancelled.
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            r.cancelReported = box->text().startsWith(QStringLiteral("The send was cancelled"));
            box->accept();
            return;
        }
        if (cancelled) return;
        const qint64 now = clock.nsecsElapsed();
        r.maxStallMs = std::max(r.maxStallMs, static_cast<double>(now - last) / 1e6);
        last = now;
        if (static_cast<double>(now) / 1e9 < seconds) return;
        auto* progress = form.findChild<QProgressDialog*>();
        // With no progress window yet, a later tick tries again.
        if (!progress) return;
        r.seconds = static_cast<double>(now) / 1e9;
        r.linesSent = linesSent - sentAtStart;
        r.linesShown = form.SerialIn->LineCount() - linesBefore;
        // Set before the click, so that a tick running during it cannot cancel twice.
        cancelled = true;
        progress->findChild<QPushButton*>()->click();
    });
    // Lines sent before the clock starts are left out.
    sentAtStart = linesSent;
    clock.start();
    tick.start(5);
    form.Send_btn->click();                            // returns when the send has ended
    for (int i = 0; i < 100 && !r.cancelReported; ++i) // the report, if it came after the send
        QApplication::processEvents(QEventLoop::AllEvents, 10);
    tick.stop();
    talking = false;
    // The thread uses locals of this function, so it has to end before they do.
    device.join();
    return r;
}

} // namespace tamsel::bench
