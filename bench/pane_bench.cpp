// SPDX-License-Identifier: GPL-3.0-or-later
// Pane benchmark: the user's big operations on a big pane, in the real window.
// Copy: a selection of --copy-mb MB (select all, then "Copy"): how long the GUI is held, the
// peak of extra memory (VmHWM), and what stays. Keys: a key typed at the middle and at the end of
// a --key-lines store, from the posted key press to the end of the next paint of the viewport;
// the first press comes 100 ms after the caret was put there, then (a user's pace between a
// click and a key) 200 ms after, the event loop running meanwhile.
//
//   build/bench/pane_bench [--quick] [--copy-mb N] [--key-lines N] [--presses N]
#include "Args.h"
#include "EndToEnd.h"
#include "Feed.h"
#include "ProcStats.h"
#include "app/TamselMain.h"
#include "pane/OutputPane.h"

#include <QApplication>
#include <QClipboard>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QMimeData>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <malloc.h>
#include <vector>

using namespace tamsel;
using namespace tamsel::bench;

namespace {

constexpr std::size_t kLineBytes = 32; // 31 bytes and the line break

// Counts the viewport's paints as they finish, so a wait can end at the first one after a key.
class BenchApp : public QApplication {
public:
    using QApplication::QApplication;
    QObject* watched = nullptr;
    QEventLoop* waiting = nullptr;
    qint64 paintedAt = 0;
    QElapsedTimer clock;

    bool notify(QObject* receiver, QEvent* e) override {
        const bool done = QApplication::notify(receiver, e);
        if (receiver == watched && e->type() == QEvent::Paint) {
            paintedAt = clock.nsecsElapsed();
            if (waiting) waiting->quit();
        }
        return done;
    }
};

BenchApp* App() {
    return static_cast<BenchApp*>(QCoreApplication::instance());
}

// Runs the event loop until the viewport has painted; false after a second without a paint.
bool WaitForPaint() {
    QEventLoop loop;
    bool painted = true;
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, [&] {
        painted = false;
        loop.quit();
    });
    guard.start(1000);
    App()->waiting = &loop;
    loop.exec();
    App()->waiting = nullptr;
    return painted;
}

// Lets the pane's frame timer and any other posted work run.
void Settle(int ms = 100) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

struct Window {
    TMainForm form{[] { return std::vector<std::string>{}; }};
    OutputPane* pane = form.SerialIn;

    explicit Window(std::size_t lines) {
        ShowExposed(form);
        for (std::size_t i = 0; i < lines; ++i)
            pane->AppendLine(LineText(i, kLineBytes));
        Settle();
        App()->watched = pane->viewport();
    }
    ~Window() { App()->watched = nullptr; }
};

double Mb(long bytes) {
    return static_cast<double>(bytes) / 1e6;
}

void CopyTable(std::size_t mb) {
    const std::size_t lines = mb * 1'000'000 / kLineBytes;
    std::printf(
        "| selection MB | copy stall ms | peak extra MB | x selection | extra MB after | reader gets "
        "it ms | reader peak extra MB | clipboard cleared: extra MB |\n|---|---|---|---|---|---|---|---|\n");
    {
        Window w(lines);
        w.pane->SelectAll();
        Settle();
        const double selection = Mb(static_cast<long>(w.pane->Store().ByteCount() + w.pane->LineCount() - 1));
        ::malloc_trim(0);
        const long before = ResidentBytes();
        const bool peakReset = ResetPeakResident();

        // The stall is until the event loop runs again, in case part of the work is posted.
        QElapsedTimer clock;
        clock.start();
        w.pane->Copy();
        QEventLoop loop;
        QTimer::singleShot(0, &loop, &QEventLoop::quit);
        loop.exec();
        const double stallMs = static_cast<double>(clock.nsecsElapsed()) / 1e6;
        const long peak = PeakResidentBytes() - before;
        Settle();
        const long after = ResidentBytes() - before;

        // What another program pasting makes the owner produce: the text as UTF-8.
        ResetPeakResident();
        clock.restart();
        const qsizetype served =
            QGuiApplication::clipboard()->mimeData()->data(QStringLiteral("text/plain")).size();
        const double serveMs = static_cast<double>(clock.nsecsElapsed()) / 1e6;
        const long servePeak = PeakResidentBytes() - before;

        QGuiApplication::clipboard()->clear();
        Settle();
        ::malloc_trim(0);
        const long cleared = ResidentBytes() - before;
        std::printf("| %.0f | %.0f | %.0f%s | %.2f | %.0f | %.0f | %.0f | %.0f |\n", selection, stallMs,
                    Mb(peak), peakReset ? "" : " (peak not resettable)", Mb(peak) / selection, Mb(after),
                    serveMs, Mb(servePeak), Mb(cleared));
        std::fflush(stdout);
        if (static_cast<double>(served) < selection * 1e6)
            std::printf("\nThe clipboard held %lld bytes, less than the selection.\n",
                        static_cast<long long>(served));
        std::printf("\nGoal: stall <= 300 ms, peak extra <= 2 x selection: %s\n",
                    stallMs <= 300 && Mb(peak) <= 2 * selection ? "met" : "NOT met");
    }
}

struct Press {
    const char* name;
    Qt::Key key;
    const char* text;
};

// Posts a key press (and its release) and returns the ms to the end of the next paint; -1 when
// none came.
double KeyToPaintMs(OutputPane* pane, const Press& p) {
    App()->clock.start();
    QCoreApplication::postEvent(pane, new QKeyEvent(QEvent::KeyPress, p.key, Qt::NoModifier, p.text));
    QCoreApplication::postEvent(pane, new QKeyEvent(QEvent::KeyRelease, p.key, Qt::NoModifier, p.text));
    if (!WaitForPaint()) return -1;
    const double ms = static_cast<double>(App()->paintedAt) / 1e6;
    Settle(20);
    return ms;
}

void KeyTable(std::size_t lines, int presses, int caretWaitMs) {
    Window w(lines);
    const Press x{"x", Qt::Key_X, "x"}, enter{"Enter", Qt::Key_Return, "\r"},
        backspace{"Backspace", Qt::Key_Backspace, ""};
    std::printf("| store lines | where | key | first ms | median ms | max ms |\n|---|---|---|---|---|---|\n");
    double worst = 0;
    for (bool middle : {true, false}) {
        const std::size_t line = middle ? lines / 2 : w.pane->LineCount() - 1;
        w.pane->SetCaret({line, std::min<std::size_t>(10, w.pane->Store().LineLength(line))});
        Settle(caretWaitMs);
        // Each round puts the text back: x then Backspace, Enter then Backspace.
        std::vector<double> typed, broke, erased;
        for (int i = 0; i < presses; ++i) {
            typed.push_back(KeyToPaintMs(w.pane, x));
            erased.push_back(KeyToPaintMs(w.pane, backspace));
            broke.push_back(KeyToPaintMs(w.pane, enter));
            erased.push_back(KeyToPaintMs(w.pane, backspace));
        }
        for (auto* times : {&typed, &broke, &erased}) {
            const double firstMs = times->front();
            std::sort(times->begin(), times->end());
            const char* name = times == &typed ? x.name : times == &broke ? enter.name : backspace.name;
            const bool missed = times->front() < 0;
            std::printf("| %zu | %s | %s | %.2f | %.2f | %s |\n", lines, middle ? "middle" : "end", name,
                        firstMs, (*times)[times->size() / 2],
                        missed ? "no paint" : QByteArray::number(times->back(), 'f', 2).constData());
            worst = std::max(worst, missed ? 1e9 : times->back());
        }
        std::fflush(stdout);
    }
    std::printf("\nGoal: every key painted within 16 ms: %s\n", worst <= 16 ? "met" : "NOT met");
}

} // namespace

int main(int argc, char** argv) {
    BenchApp app(argc, argv);
    app.clock.start();
    QApplication::setApplicationName(QStringLiteral("tamsel monitor"));
    const bool quick = HasFlag(argc, argv, "--quick");
    const auto copyMb = static_cast<std::size_t>(Arg(argc, argv, "--copy-mb", quick ? 50 : 200));
    const auto keyLines = static_cast<std::size_t>(Arg(argc, argv, "--key-lines", quick ? 2e6 : 10e6));
    const int presses = static_cast<int>(Arg(argc, argv, "--presses", quick ? 5 : 20));

    std::printf("Copy of a big selection on %s (%zu-byte lines)\n\n",
                qPrintable(QGuiApplication::platformName()), kLineBytes);
    CopyTable(copyMb);
    for (const int caretWaitMs : {100, 200}) {
        std::printf(
            "\nKey to paint on %s: key press posted to the pane -> end of the viewport's next paint, %d "
            "presses of each, the first %d ms after the caret was put there\n\n",
            qPrintable(QGuiApplication::platformName()), presses, caretWaitMs);
        KeyTable(keyLines, presses, caretWaitMs);
    }
    return 0;
}
