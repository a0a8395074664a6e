// Receive benchmark: a pty plays a device streaming lines as fast as it can; the real window
// takes them through the real TComPort ("Open COM"), and the table compares that with the
// pty's raw drain rate in the same run, and with the QPlainTextEdit pane the program had before.
//
//   bench/run                (offscreen, and under Xvfb when it is installed)
//   build/bench/receive_bench [--mb N] [--old-mb N] [--big-lines N]
#include "ComPort.h"
#include "Feed.h"
#include "LineAssembly.h"
#include "OutputPane.h"
#include "PlainTextPane.h"
#include "TamselMain.h"
#include "support/Pty.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTextBlock>
#include <QTimer>
#include <QVBoxLayout>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <malloc.h>
#include <memory>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

using namespace tamsel;
using bench::Feeder;
using bench::LineText;

namespace {

long ResidentBytes() {
    long pages = 0, resident = 0;
    if (FILE* f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
        std::fclose(f);
    }
    return resident * ::sysconf(_SC_PAGESIZE);
}

// The pty's own rate: a plain read loop on the raw slave, fed the same way.
double RawDrainMBps(std::size_t lines, std::size_t length) {
    test::Pty pty;
    const int fd = ::open(pty.path().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    termios t{};
    ::tcgetattr(fd, &t);
    ::cfmakeraw(&t);
    ::tcsetattr(fd, TCSANOW, &t);
    const std::size_t total = lines * length;
    Feeder feeder(pty.master(), lines, length);
    QElapsedTimer clock;
    clock.start();
    feeder.Start();
    std::size_t got = 0;
    char buf[65536];
    while (got < total) {
        pollfd p{fd, POLLIN, 0};
        ::poll(&p, 1, 1000);
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n > 0) got += static_cast<std::size_t>(n);
    }
    const double seconds = static_cast<double>(clock.nsecsElapsed()) / 1e9;
    feeder.Join();
    ::close(fd);
    return static_cast<double>(total) / 1e6 / seconds;
}

// The pane the program had before: a QPlainTextEdit under the same receive handler.
class OldWindow : public QWidget {
public:
    QLineEdit* SerialOut = new QLineEdit(this);
    QPlainTextEdit* SerialIn = new QPlainTextEdit(this);
    PlainTextPane pane{SerialIn};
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
            if (RxBusy) return;
            RxBusy = true;
            AssembleLines(pane, ComPort1.Read(static_cast<std::size_t>(count)));
            RxBusy = false;
        };
    }
    ~OldWindow() override { ComPort1.Close(); }
};

struct Result {
    double mbps = 0, linesPerSecond = 0;
    double maxStallMs = 0, maxKeyToPaintMs = 0;
    double rssPerLine = 0;
    bool exact = false;
};

// What a run needs from a window: open the port, count what arrived, check it.
struct Subject {
    std::unique_ptr<QWidget> window;
    QLineEdit* keyTarget = nullptr;
    std::function<void()> open;
    std::function<std::size_t()> lineCount;
    std::function<bool(std::size_t lines, std::size_t length)> exact;
};

Subject NewWindow(const std::string& port) {
    auto form = std::make_unique<TMainForm>([port] { return std::vector<std::string>{port}; });
    TMainForm* f = form.get();
    Subject s;
    s.keyTarget = f->SerialOut;
    s.open = [f] { f->OpenCOM->click(); };
    s.lineCount = [f] { return f->SerialIn->LineCount(); };
    s.exact = [f](std::size_t lines, std::size_t length) {
        const LineStore& store = f->SerialIn->Store();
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
    s.open = [w] {
        w->ComPort1.Open();
        w->ComPort1.SetBaudRate(TBaudRate::br115200);
    };
    s.lineCount = [w] { return w->pane.LineCount(); };
    s.exact = [w](std::size_t lines, std::size_t length) {
        if (w->pane.LineCount() != lines + 1) return false;
        QTextBlock block = w->SerialIn->document()->begin();
        for (std::size_t i = 0; i < lines; ++i, block = block.next())
            if (block.text().toLatin1().toStdString() != LineText(i, length)) return false;
        return block.text().isEmpty();
    };
    s.window = std::move(window);
    return s;
}

// Counts how long after a key press the field shows it.
class KeyProbe : public QObject {
public:
    explicit KeyProbe(QLineEdit* field) : m_field(field) { field->installEventFilter(this); }
    double maxLatencyMs = 0;

    void PressIfIdle() {
        if (m_pending) return;
        if (m_field->text().size() > 40) m_field->clear();
        m_pending = true;
        m_clock.start();
        QCoreApplication::postEvent(m_field, new QKeyEvent(QEvent::KeyPress, Qt::Key_X, Qt::NoModifier, "x"));
        QCoreApplication::postEvent(m_field,
                                    new QKeyEvent(QEvent::KeyRelease, Qt::Key_X, Qt::NoModifier, "x"));
    }

protected:
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::Paint && m_pending && m_field->text().endsWith(QLatin1Char('x'))) {
            maxLatencyMs = std::max(maxLatencyMs, static_cast<double>(m_clock.nsecsElapsed()) / 1e6);
            m_pending = false;
        }
        return false;
    }

private:
    QLineEdit* m_field;
    QElapsedTimer m_clock;
    bool m_pending = false;
};

Result EndToEnd(const std::function<Subject(const std::string&)>& make, std::size_t lines,
                std::size_t length) {
    test::Pty pty;
    Subject s = make(pty.path());
    s.window->show();
    QApplication::processEvents();
    s.open();
    ::malloc_trim(0); // what earlier runs freed would otherwise hide this run's growth
    const long rssBefore = ResidentBytes();

    Result r;
    KeyProbe keys(s.keyTarget);
    Feeder feeder(pty.master(), lines, length);
    QElapsedTimer clock, tick;
    QEventLoop loop;
    QTimer timer; // a 5 ms timer: the largest gap between its ticks is the GUI's longest stall
    qint64 last = 0, lastKey = 0;
    QObject::connect(&timer, &QTimer::timeout, [&] {
        const qint64 now = tick.nsecsElapsed();
        r.maxStallMs = std::max(r.maxStallMs, static_cast<double>(now - last) / 1e6);
        last = now;
        if (now - lastKey > 100'000'000) {
            keys.PressIfIdle();
            lastKey = now;
        }
        if (s.lineCount() >= lines + 1) loop.quit();
    });
    clock.start();
    tick.start();
    timer.start(5);
    feeder.Start();
    loop.exec();
    const double seconds = static_cast<double>(clock.nsecsElapsed()) / 1e9;
    timer.stop();
    feeder.Join();
    QApplication::processEvents();

    r.mbps = static_cast<double>(lines * length) / 1e6 / seconds;
    r.linesPerSecond = static_cast<double>(lines) / seconds;
    r.maxKeyToPaintMs = keys.maxLatencyMs;
    r.rssPerLine = static_cast<double>(ResidentBytes() - rssBefore) / static_cast<double>(lines);
    r.exact = s.exact(lines, length);
    return r;
}

struct FrameTimes {
    double paintMs = 0;       // repainting the view where it is
    double scrollPaintMs = 0; // moving the scroll bar to a new place, then painting
};

// Averages over places spread through the text.
FrameTimes MeasureFrames(QAbstractScrollArea* area) {
    constexpr int kFrames = 400;
    QScrollBar* bar = area->verticalScrollBar();
    FrameTimes t;
    for (bool scroll : {false, true}) {
        QElapsedTimer clock;
        clock.start();
        for (int i = 0; i < kFrames; ++i) {
            if (scroll)
                bar->setValue(static_cast<int>(static_cast<long long>(bar->maximum()) * (i % 100) / 100));
            area->viewport()->repaint();
        }
        (scroll ? t.scrollPaintMs : t.paintMs) = static_cast<double>(clock.nsecsElapsed()) / 1e6 / kFrames;
    }
    return t;
}

FrameTimes NewPaneFrames(std::size_t lines) {
    TMainForm form([] { return std::vector<std::string>{}; });
    form.show();
    QApplication::processEvents();
    for (std::size_t i = 0; i < lines; ++i)
        form.SerialIn->AppendLine(LineText(i, 32));
    QApplication::processEvents();
    return MeasureFrames(form.SerialIn);
}

FrameTimes OldPaneFrames(std::size_t lines) {
    QPlainTextEdit edit;
    edit.resize(843, 400);
    QString text;
    for (std::size_t i = 0; i < lines; ++i)
        text += QString::fromStdString(LineText(i, 32)) + QLatin1Char('\n');
    edit.setPlainText(text);
    edit.show();
    QApplication::processEvents();
    return MeasureFrames(&edit);
}

std::size_t Arg(int argc, char** argv, const char* name, std::size_t fallback) {
    for (int i = 1; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], name) == 0) return static_cast<std::size_t>(std::atoll(argv[i + 1]));
    return fallback;
}

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("tamsel monitor"));
    const std::size_t mb = Arg(argc, argv, "--mb", 96);
    const std::size_t oldMb = Arg(argc, argv, "--old-mb", 4);
    const std::size_t bigLines = Arg(argc, argv, "--big-lines", 10'000'000);
    const std::size_t oldBigLines = std::min<std::size_t>(bigLines, 100'000);

    std::printf(
        "Receive benchmark on %s: %zu MB per line size through the new pane, %zu MB through the old\n\n",
        qPrintable(QGuiApplication::platformName()), mb, oldMb);
    std::printf("| line | pane | MB/s | lines/s | raw pty MB/s (best of 3) | ratio | max GUI stall ms | key "
                "to paint ms "
                "| RSS B/line (budget) | exact |\n");
    std::printf("|---|---|---|---|---|---|---|---|---|---|\n");
    bool goalsMet = true;
    for (std::size_t length : {8, 32, 200}) {
        // The pty's rate varies from run to run: take its best of three, so the ratio errs low.
        double raw = 0;
        for (int i = 0; i < 3; ++i)
            raw = std::max(raw, RawDrainMBps(mb * 1'000'000 / length, length));
        for (bool fresh : {true, false}) {
            if (!fresh && oldMb == 0) continue;
            const std::size_t lines = (fresh ? mb : oldMb) * 1'000'000 / length;
            const Result r = EndToEnd(fresh ? NewWindow : PreviousWindow, lines, length);
            const double budget = 1.25 * static_cast<double>(length) + 8;
            std::printf("| %zu | %s | %.1f | %.0f | %.1f | %.0f %% | %.1f | %.1f | %.1f (%.0f) | %s |\n",
                        length, fresh ? "new" : "old", r.mbps, r.linesPerSecond, raw, 100 * r.mbps / raw,
                        r.maxStallMs, r.maxKeyToPaintMs, r.rssPerLine, budget, r.exact ? "yes" : "NO");
            std::fflush(stdout);
            if (fresh)
                goalsMet = goalsMet && r.exact && r.maxStallMs <= 50 && r.rssPerLine <= budget &&
                           (length != 32 || r.mbps >= 0.5 * raw);
        }
    }

    NewPaneFrames(1000); // warm up fonts and caches so the first row is not the odd one
    std::printf("\n| pane | lines | paint ms | scroll + paint ms |\n|---|---|---|---|\n");
    for (std::size_t lines : {std::size_t{1000}, std::size_t{100'000}, bigLines}) {
        const FrameTimes t = NewPaneFrames(lines);
        std::printf("| new | %zu | %.3f | %.3f |\n", lines, t.paintMs, t.scrollPaintMs);
    }
    for (std::size_t lines : {std::size_t{1000}, oldBigLines}) {
        const FrameTimes t = OldPaneFrames(lines);
        std::printf("| old | %zu | %.3f | %.3f |\n", lines, t.paintMs, t.scrollPaintMs);
    }
    std::printf(
        "\nGoals for the new pane (32-byte ingest >= 50 %% of raw, stall <= 50 ms, RSS within budget, "
        "exact): %s\n",
        goalsMet ? "met" : "NOT met");
    return 0;
}
