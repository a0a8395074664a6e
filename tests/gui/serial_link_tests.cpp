// SPDX-License-Identifier: GPL-3.0-or-later
// "Open COM", "Close COM" and "Rescan COM ports" through the window, on pseudo-terminals.
#include "ModalCatcher.h"
#include "app/FittingLabel.h"
#include "app/TamselMain.h"
#include "lines/LinePane.h"
#include "link/ComPort.h"
#include "support/WindowOnPty.h"

#include "pane/OutputPane.h"
#include <QApplication>
#include <QComboBox>
#include <QInputDialog>
#include <QMenu>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <fcntl.h>
#include <filesystem>
#include <sys/file.h>
#include <termios.h>
#include <unistd.h>

using namespace tamsel;
using test::Ports;
using test::WindowOnPty;

// Presses the main window's serial-port buttons against pseudo-terminals and checks what comes of
// it: message boxes, list selections, received text and the line speed. A test plays the device on
// the master end of a pty, while the window opens the other end by its path or through a link. The
// port list comes from a callable given to the window, so it can change before a rescan. The
// catcher for modal boxes has to exist before the click that raises one. Received text and a
// hang-up come through the event loop and are awaited; the outcome of a click is checked directly.
class SerialLinkTest : public QObject {
    Q_OBJECT
private slots:
    void openFailureDialogNamesThePortTheErrorAndACause_data();
    void openFailureDialogNamesThePortTheErrorAndACause();
    void aVeryLongPathLosesItsMiddleInTheOpenFailure_data();
    void aVeryLongPathLosesItsMiddleInTheOpenFailure();
    void openAppliesTheSelectedRate();
    void otherRateFromTheContextMenuIsAddedAfter115200AndOpened();
    void aRateTextThatIsNoNumberLeavesThePortOpenAt1200_data();
    void aRateTextThatIsNoNumberLeavesThePortOpenAt1200();
    void reopenAndRescanWhileOpen();
    void rescanKeepsTheOpenPortSelected_data();
    void rescanKeepsTheOpenPortSelected();
    void closeComWhileClosedDoesNothing();
    void unplugIsReportedOnceAndOpenComWorksWhenTheDeviceIsBack();
    void openAndCloseWhileTheDeviceStreams();
};

// "%dev" stands for the path of a fresh pty.
void SerialLinkTest::openFailureDialogNamesThePortTheErrorAndACause_data() {
    // The port fills the window's list, and an empty one leaves the list empty. heldBy tells who
    // has the pty beforehand: "monitor" a second TComPort, "lock" a bare flock, empty nobody. An
    // empty hint demands a box without informative text.
    QTest::addColumn<QString>("port");
    QTest::addColumn<QString>("heldBy");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("hint");
    // A normal user is stopped by the other monitor's exclusive flag, root only by its lock.
    const QString byMonitor = ::geteuid() == 0 ? "11" : "16";
    // With no entry to select the path is empty, so the message starts at its colon. Opening an
    // empty path fails like a missing file, with ENOENT, which is 2.
    QTest::newRow("no ports") << ""
                              << ""
                              << ": Unable to open com port (win error code: 2)"
                              << "unplugged";
    QTest::newRow("missing device") << "/nonexistent/ttyUSB0"
                                    << ""
                                    << "/nonexistent/ttyUSB0: Unable to open com port (win error code: 2)"
                                    << "unplugged";
    QTest::newRow("in use by another monitor")
        << "%dev"
        << "monitor"
        << "%dev: Unable to open com port (win error code: " + byMonitor + ")"
        << "Another program";
    // flock conflicts between two separate opens of a file even within one process, so the test
    // itself can play the other program. The refused lock gives EWOULDBLOCK, 11 on Linux, for root
    // and normal users alike.
    QTest::newRow("locked by another program") << "%dev"
                                               << "lock"
                                               << "%dev: Unable to open com port (win error code: 11)"
                                               << "Another program";
    // /dev/null can be opened but is no terminal, so the terminal calls on it fail with ENOTTY,
    // 25.
    QTest::newRow("not a tty") << "/dev/null"
                               << ""
                               << "/dev/null: Unable to open com port (win error code: 25)"
                               << "";
}

void SerialLinkTest::openFailureDialogNamesThePortTheErrorAndACause() {
    QFETCH(QString, port);
    QFETCH(QString, heldBy);
    QFETCH(QString, text);
    QFETCH(QString, hint);
    test::Pty device;
    const QString dev = QString::fromStdString(device.path());
    port.replace("%dev", dev);
    text.replace("%dev", dev);
    // This second port gets a callable that drops whatever it is handed, as it only has to hold
    // the device. It lives to the end of the test, so the pty is still taken at the click.
    TComPort monitor([](std::function<void()>) {});
    const int locker = heldBy == "lock" ? ::open(device.path().c_str(), O_RDWR | O_NOCTTY) : -1;
    if (heldBy == "monitor") {
        monitor.SetPort(device.path());
        monitor.Open();
    } else if (heldBy == "lock") {
        QCOMPARE(::flock(locker, LOCK_EX | LOCK_NB), 0); // as picocom does, without the exclusive flag
    }
    TMainForm form(Ports(port.isEmpty() ? std::vector<std::string>{} : std::vector{port.toStdString()}));
    form.show();
    test::ModalCatcher catcher;
    form.OpenCOM->click();
    // Closing the descriptor also drops its lock. This comes before the checks because a failing
    // QCOMPARE returns from the function at once and would leave the descriptor open.
    if (locker >= 0) ::close(locker);
    QCOMPARE(catcher.boxes.size(), 1);
    QCOMPARE(catcher.boxes[0].title, QStringLiteral("Error"));
    QCOMPARE(catcher.boxes[0].text, text);
    QCOMPARE(catcher.boxes[0].icon, QMessageBox::Critical);
    QCOMPARE(catcher.boxes[0].buttons, QStringList{"OK"});
    if (hint.isEmpty())
        QVERIFY(catcher.boxes[0].informative.isEmpty());
    else
        QVERIFY2(catcher.boxes[0].informative.contains(hint), qPrintable(catcher.boxes[0].informative));
    QVERIFY(!form.ComPort1.Connected());
}

// A path of thousands of characters would run the message off the dialog's edge: its middle
// goes, while its start and end, the error with its number and the hint stay.
void SerialLinkTest::aVeryLongPathLosesItsMiddleInTheOpenFailure_data() {
    QTest::addColumn<QString>("path");
    QTest::addColumn<int>("error");
    QTest::addColumn<QString>("hint");
    // 5 + 4990 + 8 makes 5003 characters, more than Linux takes for a path (4096) or for one name
    // within it (255), so the open fails with ENAMETOOLONG, 36.
    QTest::newRow("5 000 characters") << "/dev/" + QString(4990, QLatin1Char('x')) + "/ttyUSB0" << 36 << "";
    // 12 + 400 * 10 + 8 makes 4020 characters in short names, still within the limits, so this
    // path fails with ENOENT, 2, at its first directory.
    QTest::newRow("4 000 characters, missing")
        << "/nonexistent" + QStringLiteral("/xxxxxxxxx").repeated(400) + "/ttyUSB0" << 2 << "unplugged";
}

void SerialLinkTest::aVeryLongPathLosesItsMiddleInTheOpenFailure() {
    QFETCH(QString, path);
    QFETCH(int, error);
    QFETCH(QString, hint);
    TMainForm form(Ports({path.toStdString()}));
    form.show();
    test::ModalCatcher catcher;
    form.OpenCOM->click();
    QCOMPARE(catcher.boxes.size(), 1);
    const test::ModalCatcher::Box& box = catcher.boxes[0];
    QVERIFY2(box.text.startsWith(path.left(8)) && box.text.contains(QChar(0x2026)),
             qPrintable(box.text.left(80)));
    QVERIFY2(box.text.endsWith(
                 QStringLiteral("/ttyUSB0: Unable to open com port (win error code: %1)").arg(error)),
             qPrintable(box.text.right(80)));
    QVERIFY(box.text.size() < 200);
    QVERIFY2(box.informative.contains(hint), qPrintable(box.informative));
    QVERIFY2(form.screen()->availableGeometry().contains(box.geometry),
             qPrintable(QStringLiteral("%1 wide").arg(box.geometry.width())));
}

// The speed is read back through the master, where tcgetattr on Linux reports the settings of the
// pty's other end. That shows what reached the terminal, not what the window believes. The port is
// not closed between rows, so the later clicks also cover a new rate on an open port.
void SerialLinkTest::openAppliesTheSelectedRate() {
    WindowOnPty w(WindowOnPty::Port::Closed);
    const std::pair<const char*, speed_t> rows[] = {{"9600", B9600}, {"1200", B1200}, {"115200", B115200}};
    for (auto [text, speed] : rows) {
        w.form.BaudRates->setCurrentText(QString::fromLatin1(text));
        w.form.OpenCOM->click();
        QVERIFY(w.form.ComPort1.Connected());
        termios t{};
        QCOMPARE(::tcgetattr(w.device.master(), &t), 0);
        QCOMPARE(cfgetospeed(&t), speed);
    }
}

// Answers the next popup menu with `entry` and the next number dialog with `value`.
static void AnswerMenuThenNumber(const QString& entry, int value) {
    // Menu and dialog run event loops of their own inside the call that opens them, so the answer
    // is queued beforehand and fires while the menu is up. A failed check in here marks the test
    // as failed but returns only from the lambda.
    QTimer::singleShot(50, [entry, value] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        QVERIFY(menu);
        for (QAction* action : menu->actions())
            if (action->text() == entry) {
                QTimer::singleShot(50, [value] {
                    auto* dialog = qobject_cast<QInputDialog*>(QApplication::activeModalWidget());
                    QVERIFY(dialog);
                    dialog->setIntValue(value);
                    dialog->accept();
                });
                menu->setActiveAction(action);
                QTest::keyClick(menu, Qt::Key_Return);
                return;
            }
        QFAIL("no such entry");
    });
}

void SerialLinkTest::otherRateFromTheContextMenuIsAddedAfter115200AndOpened() {
    WindowOnPty w(WindowOnPty::Port::Closed);
    QComboBox* rates = w.form.BaudRates;
    const QStringList eight = {"1200", "2400", "4800", "9600", "19200", "38400", "57600", "115200"};
    // The first pass adds a ninth entry to the eight standing rates. The second starts with the
    // port open at 250000, so it also covers a change of rate without closing.
    for (int rate : {250000, 921600}) {
        AnswerMenuThenNumber(QString::fromUtf8("Other rate\u2026"), rate);
        emit rates->customContextMenuRequested(QPoint(5, 5));
        QCOMPARE(rates->count(), 9); // a second choice takes the place of the first
        for (int i = 0; i < 8; ++i)
            QCOMPARE(rates->itemText(i), eight[i]);
        QCOMPARE(rates->currentText(), QString::number(rate));
        w.form.OpenCOM->click();
        QVERIFY(w.form.ComPort1.Connected());
        QCOMPARE(w.form.ComPort1.BitsPerSecond(), rate);
        QVERIFY(w.form.LinkStatus->FullText().contains(QString::number(rate)));
    }
    // A rate of the list is selected where it is, and the list keeps its choice.
    AnswerMenuThenNumber(QString::fromUtf8("Other rate\u2026"), 9600);
    emit rates->customContextMenuRequested(QPoint(5, 5));
    QCOMPARE(rates->currentIndex(), 3);
    QCOMPARE(rates->count(), 9);
}

// The list offers only numbers; an entry that is none is added here to show what a text with a
// character outside Latin-1 does: it is no number either, and is shown as it stands.
void SerialLinkTest::aRateTextThatIsNoNumberLeavesThePortOpenAt1200_data() {
    QTest::addColumn<QString>("entry"); // empty: nothing selected
    QTest::newRow("nothing selected") << "";
    QTest::newRow("a character without a byte") << QString::fromUtf8("96\u20ac00");
}

// The click reports an error and still leaves the port open. The box quotes the text between
// apostrophes, so with nothing selected it ends in ": '' is not a valid integer value". The speed
// is then checked on the pty itself.
void SerialLinkTest::aRateTextThatIsNoNumberLeavesThePortOpenAt1200() {
    QFETCH(QString, entry);
    WindowOnPty w(WindowOnPty::Port::Closed);
    if (!entry.isEmpty()) w.form.BaudRates->addItem(entry);
    // Index -1 clears the selection, which makes the current text empty. Otherwise the entry just
    // added is the last one, index 8 after the eight standing rates.
    w.form.BaudRates->setCurrentIndex(entry.isEmpty() ? -1 : w.form.BaudRates->count() - 1);
    test::ModalCatcher catcher;
    w.form.OpenCOM->click();
    QCOMPARE(catcher.boxes.size(), 1);
    QCOMPARE(catcher.boxes[0].text,
             QString::fromStdString(w.device.path()) + ": '" + entry + "' is not a valid integer value");
    QVERIFY(w.form.ComPort1.Connected());
    termios t{};
    QCOMPARE(::tcgetattr(w.device.master(), &t), 0);
    QCOMPARE(cfgetospeed(&t), speed_t(B1200));
}

void SerialLinkTest::reopenAndRescanWhileOpen() {
    test::Pty first, second;
    std::vector<std::string> ports = {first.path()};
    // The lambda reads ports by reference, so a later assignment to it is what the next rescan
    // finds. The vector is declared before the window and so outlives it.
    TMainForm form([&] { return ports; });
    form.OpenCOM->click();
    QVERIFY(form.ComPort1.Connected());

    ports = {second.path(), first.path()};
    form.Rescan_btn->click();
    QCOMPARE(form.COMports->count(), 2);
    QCOMPARE(form.COMports->currentText(), QString::fromStdString(first.path())); // the open one
    QVERIFY(form.ComPort1.Connected()); // still on the first until the next "Open COM"
    QCOMPARE(form.ComPort1.Port(), first.path());
    first.Write("one\n");
    QTRY_COMPARE(form.SerialIn->toPlainText(), QStringLiteral("one\n"));

    form.COMports->setCurrentIndex(0);
    form.OpenCOM->click();
    QCOMPARE(form.ComPort1.Port(), second.path());
    second.Write("two\n");
    QTRY_COMPARE(form.SerialIn->toPlainText(), QStringLiteral("one\ntwo\n"));
}

// What Rescan selects: the open port while the new list holds it (listed by the system, or named
// with --port), else the first entry. "%open" stands for the open pty, "%other" for another.
void SerialLinkTest::rescanKeepsTheOpenPortSelected_data() {
    QTest::addColumn<bool>("named"); // the open port was named on the command line
    QTest::addColumn<bool>("open");
    QTest::addColumn<QStringList>("listed"); // by the system, at the rescan
    QTest::addColumn<QString>("selected");
    const QStringList both{"/dev/ttyS0", "%other", "%open"};
    QTest::newRow("open and listed") << false << true << both << "%open";
    QTest::newRow("named, open and listed") << true << true << both << "%open";
    // The system lists only /dev/ttyS0 here, so the open port can be selected only if the window
    // itself adds the named one back.
    QTest::newRow("named and open, not listed by the system")
        << true << true << QStringList{"/dev/ttyS0"} << "%open";
    QTest::newRow("open, no longer listed")
        << false << true << QStringList{"/dev/ttyS0", "%other"} << "/dev/ttyS0";
    QTest::newRow("closed") << false << false << both << "/dev/ttyS0";
    QTest::newRow("named and closed") << true << false << both << "/dev/ttyS0";
}

void SerialLinkTest::rescanKeepsTheOpenPortSelected() {
    QFETCH(bool, named);
    QFETCH(bool, open);
    QFETCH(QStringList, listed);
    QFETCH(QString, selected);
    test::Pty device, other;
    const auto path = [&](QString entry) {
        return entry.replace("%open", QString::fromStdString(device.path()))
            .replace("%other", QString::fromStdString(other.path()));
    };
    // A named port starts out missing from the system's list, so SelectPort below has to add it.
    // Otherwise it is the sole entry and selected from the start.
    std::vector<std::string> ports = {named ? "/dev/ttyS0" : device.path()};
    TMainForm form([&] { return ports; });
    if (named) form.SelectPort(QString::fromStdString(device.path()));
    if (open) {
        form.OpenCOM->click();
        QCOMPARE(form.ComPort1.Port(), device.path());
    }
    ports.clear();
    for (const QString& entry : listed)
        ports.push_back(path(entry).toStdString());
    form.Rescan_btn->click();
    QCOMPARE(form.COMports->currentText(), path(selected));
    QCOMPARE(form.ComPort1.Connected(), open);
}

void SerialLinkTest::closeComWhileClosedDoesNothing() {
    WindowOnPty w(WindowOnPty::Port::Closed);
    test::ModalCatcher catcher;
    w.form.Button1->click();
    w.form.OpenCOM->click();
    w.form.Button1->click();
    w.form.Button1->click();
    QVERIFY(!w.form.ComPort1.Connected());
    QTest::qWait(20);
    QVERIFY(catcher.boxes.isEmpty());
}

void SerialLinkTest::unplugIsReportedOnceAndOpenComWorksWhenTheDeviceIsBack() {
    // The port is reached through a link the test re-points, as a replugged adapter keeps its name.
    const std::string link =
        std::filesystem::temp_directory_path() / ("tamsel-port-" + std::to_string(::getpid()));
    // Clears a link left behind by an earlier process with the same id, since create_symlink
    // throws if the name exists. Removing a missing file is no error.
    std::filesystem::remove(link);
    auto device = std::make_unique<test::Pty>();
    std::filesystem::create_symlink(device->path(), link);
    TMainForm form(Ports({link}));
    form.show();
    form.OpenCOM->click();
    device->Write("kept\n");
    QTRY_COMPARE(form.SerialIn->toPlainText(), QStringLiteral("kept\n"));

    test::ModalCatcher catcher;
    bool reportInsideNotification = false;
    QTimer watch;
    // Samples the state about once a millisecond, also while the box is open, because its event
    // loop serves this timer too. The box must not be up while RxBusy is set.
    connect(&watch, &QTimer::timeout, [&] {
        if (QApplication::activeModalWidget() && form.RxBusy) reportInsideNotification = true;
    });
    watch.start(1);
    // With the master closed, reads on the other end fail with EIO, 5, which is the number in the
    // message below.
    device->CloseMaster();
    QTRY_COMPARE(catcher.boxes.size(), 1);
    QTest::qWait(200);
    QCOMPARE(catcher.boxes.size(), 1);
    QCOMPARE(catcher.boxes[0].text, QStringLiteral("ReadFile function failed (win error code: 5)"));
    QCOMPARE(catcher.boxes[0].title, QApplication::applicationName());
    QVERIFY(!reportInsideNotification);
    QVERIFY(!form.ComPort1.Connected());
    QCOMPARE(form.SerialIn->toPlainText(), QStringLiteral("kept\n"));

    device = std::make_unique<test::Pty>();
    std::filesystem::remove(link);
    std::filesystem::create_symlink(device->path(), link);
    form.OpenCOM->click();
    QVERIFY(form.ComPort1.Connected());
    device->Write("again\n");
    QTRY_COMPARE(form.SerialIn->toPlainText(), QStringLiteral("kept\nagain\n"));
    QCOMPARE(catcher.boxes.size(), 1);
    form.Button1->click();
    std::filesystem::remove(link);
}

void SerialLinkTest::openAndCloseWhileTheDeviceStreams() {
    WindowOnPty w(WindowOnPty::Port::Closed);
    // One chunk is 31 characters and a newline, 32 bytes in all. The feeder is declared after the
    // window and its pty, so it is destroyed before the device it writes to.
    test::Feeder feeder(w.device.master(), "0123456789abcdef0123456789abcde\n",
                        test::Feeder::Repeat::Forever);
    feeder.Start();
    test::ModalCatcher catcher;
    for (int round = 0; round < 20; ++round) {
        w.form.OpenCOM->click();
        // The wait runs the event loop, so received text can be handled while the port is open,
        // before the next close cuts it off.
        QTest::qWait(5);
        w.form.Button1->click();
    }
    feeder.Stop();
    QVERIFY(catcher.boxes.isEmpty());
    QVERIFY(!w.form.ComPort1.Connected());
}

QTEST_MAIN(SerialLinkTest)
#include "serial_link_tests.moc"
