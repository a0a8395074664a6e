// SPDX-License-Identifier: GPL-3.0-or-later
#include "EndToEnd.h"
#include "app/CharacterViews.h"

#include "Feed.h"
#include "PlainTextPane.h"
#include "ProcStats.h"
#include "app/TamselMain.h"
#include "lines/LineAssembly.h"
#include "link/ComPort.h"
#include "pane/OutputPane.h"
#include "support/Pty.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTextBlock>
#include <QTimer>
#include <QVBoxLayout>
#include <QWindow>
#include <atomic>
#include <chrono>
#include <fcntl.h>
#include <malloc.h>
#include <poll.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

namespace tamsel::bench {

namespace {

// The pane the program had before: a QPlainTextEdit under the same receive handler.
class OldWindow : public QWidget {
public:
    QLineEdit* SerialOut = new QLineEdit(this);
    QPlainTextEdit* SerialIn = new QPlainTextEdit(this);
    PlainTextPane pane{SerialIn};
    // The port hands its tasks to this function, which queues them on the window's event loop, so
    // they run in the window's thread whichever thread posts them.
    TComPort ComPort1{[this](std::function<void()> task) {
        QMetaObject::invokeMethod(this, std::move(task), Qt::QueuedConnection);
    }};
    bool RxBusy = false;

    explicit OldWindow(const std::string& port) {
        auto* layout = new QVBoxLayout(this);
        layout->addWidget(SerialOut);
        layout->addWidget(SerialIn);
        resize(843, 528);
        ComPort1.SetPort(port);
        ComPort1.OnRxChar = [this](int count) {
            // A call that comes in while AssembleLines is still at work returns without reading,
            // so one batch is never assembled inside another.
            if (RxBusy) return;
            RxBusy = true;
            AssembleLines(pane, ComPort1.Read(static_cast<std::size_t>(count)));
            RxBusy = false;
        };
    }
    // OnRxChar captures this window, so the port is closed while the members it uses are all still
    // alive.
    ~OldWindow() override { ComPort1.Close(); }
};

// Counts how long after a key press the field shows it.
class KeyProbe : public QObject {
public:
    explicit KeyProbe(QLineEdit* field) : m_field(field) { field->installEventFilter(this); }
    double maxLatencyMs = 0;
    int shown = 0;

    void PressIfIdle() {
        // One clock times one press, so a new press waits until the last one has been painted.
        if (m_pending) return;
        if (m_field->text().size() > 40) m_field->clear();
        m_pending = true;
        m_clock.start();
        // Posted events queue behind whatever the GUI thread is doing, so the measured time
        // includes that wait. Qt owns and deletes them once posted.
        QCoreApplication::postEvent(m_field, new QKeyEvent(QEvent::KeyPress, Qt::Key_X, Qt::NoModifier, "x"));
        QCoreApplication::postEvent(m_field,
                                    new QKeyEvent(QEvent::KeyRelease, Qt::Key_X, Qt::NoModifier, "x"));
    }

protected:
    bool eventFilter(QObject*, QEvent* e) override {
        // The filter sees the paint event before the field does, so the time is taken as painting
        // begins. Returning false below lets the field handle every event as usual.
        if (e->type() == QEvent::Paint && m_pending && m_field->text().endsWith(QLatin1Char('x'))) {
            maxLatencyMs = std::max(maxLatencyMs, static_cast<double>(m_clock.nsecsElapsed()) / 1e6);
            ++shown;
            m_pending = false;
        }
        return false;
    }

private:
    QLineEdit* m_field;
    QElapsedTimer m_clock;
    bool m_pending = false;
};

} // namespace

Drain RawDrain(std::size_t lines, std::size_t length, bool besideWorker) {
    test::Pty pty;
    const int fd = ::open(pty.path().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    // Raw mode turns off echo, line editing and CR/LF translation, so as many bytes come out as
    // the feeder writes and the loop below can stop at the total.
    termios t{};
    ::tcgetattr(fd, &t);
    ::cfmakeraw(&t);
    ::tcsetattr(fd, TCSANOW, &t);
    const std::size_t total = lines * length;
    test::Feeder feeder(pty.master(), NumberedLines(lines, length));
    const std::optional<SchedTimes> before = ThisThreadSchedTimes();
    QElapsedTimer clock;
    clock.start();
    feeder.Start();
    std::atomic<bool> drained{false};
    std::thread worker;
    if (besideWorker) {
        worker = std::thread([&drained] {
            using namespace std::chrono;
            // The flag is read once per turn, so the worker ends within about one busy and sleep
            // cycle after the drain.
            while (!drained) {
                const auto busyEnd = steady_clock::now() + microseconds(300);
                while (steady_clock::now() < busyEnd) {
                }
                std::this_thread::sleep_for(microseconds(300));
            }
        });
    }
    std::size_t got = 0;
    char buf[65536];
    // The descriptor does not block: after a poll that timed out, read returns -1, which is not
    // counted, and the loop polls again.
    while (got < total) {
        pollfd p{fd, POLLIN, 0};
        ::poll(&p, 1, 1000);
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n > 0) got += static_cast<std::size_t>(n);
    }
    const double seconds = static_cast<double>(clock.nsecsElapsed()) / 1e9;
    // Time and scheduling counts are taken before the joins below, so waiting for the other
    // threads is not part of the result.
    const std::optional<SchedTimes> after = ThisThreadSchedTimes();
    drained = true;
    if (worker.joinable()) worker.join();
    feeder.Join();
    ::close(fd);
    // Milliseconds waited become seconds, then a share of the run: 50 ms of waiting in a 2 s drain
    // is 50 / 1000 / 2 = 0.025.
    const double cpuWait = before && after ? (after->waitMs - before->waitMs) / 1e3 / seconds : -1;
    return {static_cast<double>(total) / 1e6 / seconds, cpuWait};
}

std::string Result::KeyToPaintText() const {
    return keysShown > 0 ? QByteArray::number(maxKeyToPaintMs, 'f', 1).toStdString() : "-";
}

void ShowExposed(QWidget& window) {
    window.show();
    QElapsedTimer clock;
    clock.start();
    // windowHandle() is null until the native window exists, so it is tested before isExposed().
    while (!(window.windowHandle() && window.windowHandle()->isExposed()) && clock.elapsed() < 2000)
        QApplication::processEvents(QEventLoop::AllEvents, 10);
    QApplication::processEvents();
}

Subject NewWindow(const std::string& port) {
    auto form = std::make_unique<TMainForm>([port] { return std::vector<std::string>{port}; });
    // The lambdas below keep this plain pointer. Moving the unique_ptr into the Subject leaves the
    // form at the same address, so they work as long as the Subject holds its window.
    TMainForm* f = form.get();
    f->Views().ForThisRun(CharacterViews::View::Latin1, false);
    Subject s;
    s.keyTarget = f->SerialOut;
    s.viewport = f->SerialIn->viewport();
    s.scrollBar = f->SerialIn->verticalScrollBar();
    s.open = [f] { f->OpenCOM->click(); };
    s.lineCount = [f] { return f->SerialIn->LineCount(); };
    s.exact = [f](std::size_t lines, std::size_t length) {
        const LineStore& store = f->SerialIn->Store();
        // The stream ends in a line feed, which opens one more, empty line: after 3 lines the
        // store holds 4, and Line(3) is empty.
        if (store.LineCount() != lines + 1 || !store.Line(lines).empty()) return false;
        for (std::size_t i = 0; i < lines; ++i)
            if (store.Line(i) != LineText(i, length)) return false;
        return true;
    };
    s.window = std::move(form);
    return s;
}

Subject PreviousWindow(const std::string& port) {
    auto window = std::make_unique<OldWindow>(port);
    OldWindow* w = window.get();
    Subject s;
    s.keyTarget = w->SerialOut;
    s.viewport = w->SerialIn->viewport();
    s.scrollBar = w->SerialIn->verticalScrollBar();
    s.open = [w] {
        w->ComPort1.Open();
        w->ComPort1.SetBaudRate(TBaudRate::br115200);
    };
    s.lineCount = [w] { return w->pane.LineCount(); };
    s.exact = [w](std::size_t lines, std::size_t length) {
        // As in the new window, the last line feed leaves one empty block, so 3 lines make 4.
        if (w->pane.LineCount() != lines + 1) return false;
        QTextBlock block = w->SerialIn->document()->begin();
        // After the loop, block is the one past the last numbered line, which has to be empty.
        for (std::size_t i = 0; i < lines; ++i, block = block.next())
            if (block.text().toLatin1().toStdString() != LineText(i, length)) return false;
        return block.text().isEmpty();
    };
    s.window = std::move(window);
    return s;
}

namespace {

Result Stream(Subject& s, test::Feeder& feeder, std::size_t lines, std::size_t bytes);

} // namespace

Result EndToEnd(const std::function<Subject(const std::string&)>& make, std::size_t lines,
                std::size_t length) {
    test::Pty pty;
    Subject s = make(pty.path());
    // The window is exposed and the port open before the feeder starts, so neither counts in the
    // measured time. Locals are destroyed in reverse order: the feeder joins its thread first,
    // then the window goes, and the pty last.
    ShowExposed(*s.window);
    s.open();
    test::Feeder feeder(pty.master(), NumberedLines(lines, length));
    Result r = Stream(s, feeder, lines, lines * length);
    r.exact = s.exact(lines, length);
    return r;
}

Result EndToEnd(const std::function<Subject(const std::string&)>& make, std::string stream,
                std::size_t lines) {
    test::Pty pty;
    Subject s = make(pty.path());
    ShowExposed(*s.window);
    s.open();
    // The size is read first because the stream is moved into the feeder on the next line.
    const std::size_t bytes = stream.size();
    test::Feeder feeder(pty.master(), std::move(stream));
    return Stream(s, feeder, lines, bytes);
}

namespace {

Result Stream(Subject& s, test::Feeder& feeder, std::size_t lines, std::size_t bytes) {
    ::malloc_trim(0); // what earlier runs freed would otherwise hide this run's growth
    // The feeder already holds the whole stream at this point, so its memory is not counted as
    // growth of the window.
    const long rssBefore = ResidentBytes();

    Result r;
    KeyProbe keys(s.keyTarget);
    QElapsedTimer clock, tick;
    QEventLoop loop;
    QTimer timer; // a 5 ms timer: the largest gap between its ticks is the GUI's longest stall
    qint64 last = 0, lastKey = 0;
    QObject::connect(&timer, &QTimer::timeout, [&] {
        const qint64 now = tick.nsecsElapsed();
        // The gap includes the timer's own interval, so even an idle GUI shows about 5 ms here.
        r.maxStallMs = std::max(r.maxStallMs, static_cast<double>(now - last) / 1e6);
        last = now;
        // A key is tried about every 100 ms. lastKey moves on even when a press is still pending,
        // so the next try again comes 100 ms later.
        if (now - lastKey > 100'000'000) {
            keys.PressIfIdle();
            lastKey = now;
        }
        // The extra line is the empty one after the final line feed; its arrival means that the
        // last full line has ended. The check runs once per tick, so the end is seen up to a tick
        // late, or later if the GUI stalls.
        if (s.lineCount() >= lines + 1) loop.quit();
    });
    clock.start();
    tick.start();
    timer.start(5);
    feeder.Start();
    loop.exec();
    const double seconds = static_cast<double>(clock.nsecsElapsed()) / 1e9;
    // The serial thread began at Open, before the stream: it waits for a CPU only while busy.
    if (const auto serial = SchedTimesOf(TComPort::kEventThreadName))
        r.serialCpuWait = serial->waitMs / 1e3 / seconds;
    timer.stop();
    feeder.Join();
    // This pass can still deliver the paint of a pending key, so the key figures are read after
    // it.
    QApplication::processEvents();

    // A megabyte is 1,000,000 bytes here: 96,000,000 bytes in 4 s give 24.
    r.mbps = static_cast<double>(bytes) / 1e6 / seconds;
    r.linesPerSecond = static_cast<double>(lines) / seconds;
    r.maxKeyToPaintMs = keys.maxLatencyMs;
    r.keysShown = keys.shown;
    r.rssPerLine = static_cast<double>(ResidentBytes() - rssBefore) / static_cast<double>(lines);
    return r;
}

} // namespace

} // namespace tamsel::bench
