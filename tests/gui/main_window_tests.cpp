// SPDX-License-Identifier: GPL-3.0-or-later
// The main window: start-up state, keyboard, closing, the default error report, and the
// receive display end to end.
#include "ModalCatcher.h"
#include "app/DefaultErrorReport.h"
#include "app/TamselMain.h"
#include "lines/LinePane.h"
#include "lines/MappedArray.h"
#include "link/ComError.h"
#include "meter/LevelMeter.h"
#include "meter/TrackBar.h"
#include "support/PortList.h"
#include "support/WindowOnPty.h"

#include "pane/OutputPane.h"
#include <QAccessible>
#include <QClipboard>
#include <QComboBox>
#include <QFrame>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

using namespace tamsel;
using test::Ports;
using test::WindowOnPty;

namespace {

// Exercises the whole main window: its state after start-up, layout, focus order, keys, closing,
// error boxes and the way received bytes become lines. Tests that need no traffic build the form
// on a given list of port names; the others use WindowOnPty, which comes with its port connected.
// Tests of focus or keys wait for an active window first, since without one no widget has the
// focus. ModalCatcher collects message boxes and must exist before the step that raises one.
// Received text is mostly compared through Lines, which shows the line structure and the open line
// at the end.
std::vector<std::string> Lines(TMainForm& form) {
    const LineStore& store = form.SerialIn->Store();
    // The open last line counts as an entry, so "23.5\r\n" gives {"23.5", ""}.
    std::vector<std::string> lines;
    for (std::size_t i = 0; i < store.LineCount(); ++i)
        lines.emplace_back(store.Line(i));
    return lines;
}

} // namespace

class MainWindowTest : public QObject {
    Q_OBJECT
private slots:
    void startUpState();
    void resizingKeepsTheControlStripFixed();
    void focusOrderFollowsTheTabOrders();
    void enterSendsFromTheFieldAndBreaksTheLineInThePane();
    void aCharacterWithoutAByteIsLeftOutOfThePane();
    void exitAndTitleBarCloseBothCloseThePort();
    void defaultReportAppendsAPeriodOnlyAfterLettersAndDigits_data();
    void defaultReportAppendsAPeriodOnlyAfterLettersAndDigits();
    void failedStartUpLeavesTheDesignTimeContents();
    void clearOutputEmptiesThePane();
    void deviceLinesEndAsLinesInThePane();
    void busyGuardLeavesBytesUnreadUntilOpenComAgain();
};

void MainWindowTest::startUpState() {
    // The names are only listed; no port is opened, which is why the status further down reads
    // "closed".
    TMainForm form(Ports({"/dev/ttyA", "/dev/ttyB"}));
    form.show();
    QVERIFY(QTest::qWaitForWindowActive(&form));

    QCOMPARE(form.windowTitle(), QStringLiteral("Tamsl"));
    QCOMPARE(form.size(), QSize(843, 528));
    QCOMPARE(QApplication::focusWidget(), form.SerialIn);
    QCOMPARE(form.COMports->count(), 2);
    QCOMPARE(form.COMports->currentText(), QStringLiteral("/dev/ttyA"));
    QCOMPARE(form.BaudRates->currentText(), QStringLiteral("115200"));
    QCOMPARE(form.Terminator->currentText(), QStringLiteral("None"));
    // The count is checked as well as the text, because a pane holding one empty line would also
    // give an empty text.
    QCOMPARE(form.SerialIn->LineCount(), std::size_t{0});
    QVERIFY(form.SerialIn->toPlainText().isEmpty());
    QVERIFY(form.SerialOut->text().isEmpty());
    QVERIFY(form.Max->text().isEmpty());
    QVERIFY(form.Instant->text().isEmpty());
    QVERIFY(!form.SensorPanel->isVisible());
    QVERIFY(!form.Meter_btn->isVisible());
    QVERIFY(form.LinkStatus->isVisible());
    QCOMPARE(form.LinkStatus->text(), QStringLiteral("closed"));
    QCOMPARE(form.accessibleDescription(), QStringLiteral("closed"));
    // The meter's full scale follows the track bar, though its field is empty again.
    QCOMPARE(form.SensorMax->value(), 1024);
    // The meter's maximum is 256 when start-up fails before this point (see
    // failedStartUpLeavesTheDesignTimeContents), so 1024 shows that the track bar's value reached
    // it.
    QCOMPARE(QAccessible::queryAccessibleInterface(form.SensorReading)->valueInterface()->maximumValue(),
             QVariant(1024));
    // What start-up sets that no control shows is seen where it acts: the terminators in what a
    // send writes (line_sending_tests), and reception into the pane (deviceLinesEndAsLinesInThePane).

    // Every control is named for the window's code and for assistive technology.
    for (QWidget* w : {static_cast<QWidget*>(form.COMports), static_cast<QWidget*>(form.BaudRates),
                       static_cast<QWidget*>(form.Terminator), static_cast<QWidget*>(form.SerialOut),
                       static_cast<QWidget*>(form.SerialIn)})
        QVERIFY2(!w->accessibleName().isEmpty(), qPrintable(w->objectName()));
    QCOMPARE(form.BaudRates->accessibleName(), QStringLiteral("baud rate"));
    // Both helpers use the interface without a null test, so they are only for widgets that Qt can
    // give one for.
    auto role = [](QWidget* w) { return QAccessible::queryAccessibleInterface(w)->role(); };
    auto name = [](QWidget* w) { return QAccessible::queryAccessibleInterface(w)->text(QAccessible::Name); };
    QCOMPARE(role(form.SerialIn), QAccessible::EditableText);
    QCOMPARE(name(form.SerialIn), QStringLiteral("output"));
    QCOMPARE(name(form.SerialOut), QStringLiteral("text to send"));
    QCOMPARE(name(form.Instant), QStringLiteral("reading"));
    QCOMPARE(name(form.Max), QStringLiteral("top of green band"));
    QCOMPARE(name(form.SensorReading), QStringLiteral("level meter"));
    QCOMPARE(name(form.SensorMax), QStringLiteral("full scale"));
    QCOMPARE(form.SerialOut->objectName(), QStringLiteral("SerialOut"));
    QCOMPARE(role(form.SensorReading), QAccessible::ProgressBar);
    QCOMPARE(role(form.OpenCOM), QAccessible::Button);
    QCOMPARE(name(form.OpenCOM), QStringLiteral("Open COM"));
    // Lists are announced with the label beside them ("labelled by", as AT-SPI reads it on Linux).
    const auto labels = QAccessible::queryAccessibleInterface(form.BaudRates)->relations(QAccessible::Label);
    // The size check ends the test when it fails, so the index on the next line is not reached
    // with an empty list.
    QCOMPARE(labels.size(), 1);
    QCOMPARE(labels[0].first->text(QAccessible::Name), QStringLiteral("baud rate"));
    QCOMPARE(form.Rescan_btn->text(), QStringLiteral("Rescan COM ports"));
}

void MainWindowTest::resizingKeepsTheControlStripFixed() {
    TMainForm form(Ports({}));
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    // Measured after the window is exposed, when the layout has given the pane its real size.
    const QSize paneBefore = form.SerialIn->size();
    form.resize(1100, 700);
    // The window starts at 843 by 528, so all of the extra 257 pixels of width and 172 of height
    // must go to the pane, while the strip checked below keeps its size and place.
    QTRY_COMPARE(form.SerialIn->width(), paneBefore.width() + 1100 - 843);
    QCOMPARE(form.SerialIn->height(), paneBefore.height() + 700 - 528);
    QCOMPARE(form.MainPanel->size(), QSize(477, 128));
    QCOMPARE(form.MainPanel->pos(), QPoint(0, 0));
    QCOMPARE(form.TopPanel->height(), 128);
    QCOMPARE(form.OpenCOM->geometry(), QRect(300, 8, 80, 25));
}

void MainWindowTest::focusOrderFollowsTheTabOrders() {
    TMainForm form(Ports({"/dev/ttyA"}));
    form.show();
    QVERIFY(QTest::qWaitForWindowActive(&form));
    QStringList seen;
    // Eleven controls take part, so the twelfth entry shows that Tab wraps round to the pane. Each
    // name is noted before the key is pressed, which puts the starting control first in the list.
    for (int i = 0; i < 12; ++i) {
        seen << QApplication::focusWidget()->objectName();
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    }
    QCOMPARE(seen,
             (QStringList{"SerialIn", "COMports", "OpenCOM", "BaudRates", "Exit_btn", "Button1", "Rescan_btn",
                          "Clear_btn", "SerialOut", "Send_btn", "Terminator", "SerialIn"}));
}

void MainWindowTest::enterSendsFromTheFieldAndBreaksTheLineInThePane() {
    TMainForm form(Ports({}));
    form.show();
    QVERIFY(QTest::qWaitForWindowActive(&form));
    // The button's signal is counted, not bytes on a port, so the test works with the port closed.
    QSignalSpy sends(form.Send_btn, &QPushButton::clicked);

    form.SerialOut->setFocus();
    QTest::keyClick(form.SerialOut, Qt::Key_Return);
    QCOMPARE(sends.count(), 1);
    form.Terminator->setFocus();
    // Return and the keypad's Enter are different keys in Qt; one is tried in each field so that
    // both are covered.
    QTest::keyClick(form.Terminator, Qt::Key_Enter);
    QCOMPARE(sends.count(), 2);

    form.SerialIn->setFocus();
    QTest::keyClicks(form.SerialIn, QStringLiteral("ab"));
    QTest::keyClick(form.SerialIn, Qt::Key_Return);
    QTest::keyClicks(form.SerialIn, QStringLiteral("c"));
    QCOMPARE(form.SerialIn->toPlainText(), QStringLiteral("ab\nc"));
    // Still two: Return in the pane was used up as a line break and did not reach the Send button.
    QCOMPARE(sends.count(), 2);
}

// The pane holds bytes: typed or pasted, a character that has none is left out, never a '?'.
void MainWindowTest::aCharacterWithoutAByteIsLeftOutOfThePane() {
    TMainForm form(Ports({}));
    form.show();
    QVERIFY(QTest::qWaitForWindowActive(&form));
    form.SerialIn->setFocus();
    for (const char* typed : {"a", "\u20ac", "\u00e9", "b"}) { // keys that give these characters
        // The event is built by hand with an unknown key code, so the pane has only the event's
        // text to go by.
        QKeyEvent key(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString::fromUtf8(typed));
        QApplication::sendEvent(form.SerialIn, &key);
    }
    // The real '?' in front must survive the paste, which tells a kept question mark from one put
    // in for the emoji.
    QGuiApplication::clipboard()->setText(QString::fromUtf8("?\U0001F600\u00e9"));
    QTest::keyClick(form.SerialIn, Qt::Key_V, Qt::ControlModifier);
    QCOMPARE(form.SerialIn->toPlainText(), QString::fromUtf8("a\u00e9b?\u00e9"));
}

void MainWindowTest::exitAndTitleBarCloseBothCloseThePort() {
    for (bool viaExit : {true, false}) {
        WindowOnPty w;
        QVERIFY(QTest::qWaitForWindowExposed(&w.form));
        // Checked first, since a port that was never open would make the last check of this loop
        // pass for nothing.
        QVERIFY(w.form.ComPort1.Connected());
        if (viaExit)
            w.form.Exit_btn->click();
        else
            w.form.close();
        QVERIFY(!w.form.isVisible());
        QVERIFY(!w.form.ComPort1.Connected());
    }
    TMainForm closed(Ports({}));
    closed.show();
    closed.Exit_btn->click(); // with the port closed it just ends
    QVERIFY(!closed.isVisible());
}

// The rule looks at the last character alone: a letter or a digit gets a period, while a
// parenthesis, a period or a space is left as it is. An empty message has no last character and
// must stay empty.
void MainWindowTest::defaultReportAppendsAPeriodOnlyAfterLettersAndDigits_data() {
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("shown");
    QTest::newRow("ends in a letter") << "Registry error"
                                      << "Registry error.";
    QTest::newRow("ends in a digit") << "error 5"
                                     << "error 5.";
    QTest::newRow("ends in a parenthesis") << "Registry error (win error code: 2)"
                                           << "Registry error (win error code: 2)";
    QTest::newRow("ends in a period") << "Done."
                                      << "Done.";
    QTest::newRow("ends in a space") << "odd "
                                     << "odd ";
    QTest::newRow("empty") << ""
                           << "";
}

void MainWindowTest::defaultReportAppendsAPeriodOnlyAfterLettersAndDigits() {
    QFETCH(QString, message);
    QFETCH(QString, shown);
    QCOMPARE(QString::fromStdString(DefaultReportText(message.toStdString())), shown);

    // The same through a handler: a failing port list on "Rescan COM ports".
    std::string thrown = message.toStdString();
    // The constructor asks for the port list too, so the list has to work until the form is up; a
    // throw there would be a failed start-up instead. The lambda holds references, so both
    // variables are declared ahead of the form and outlive it.
    bool fail = false;
    TMainForm form([&]() -> std::vector<std::string> {
        if (fail) throw std::runtime_error(thrown);
        return {"/dev/ttyA"};
    });
    form.show();
    fail = true;
    test::ModalCatcher catcher;
    form.Rescan_btn->click();
    QCOMPARE(catcher.boxes.size(), 1);
    // The box must show the same text as the direct call above, so the handler adds no wording of
    // its own.
    QCOMPARE(catcher.boxes[0].text, shown);
    QCOMPARE(catcher.boxes[0].title, QApplication::applicationName());
    QCOMPARE(catcher.boxes[0].icon, QMessageBox::Critical);
    QCOMPARE(catcher.boxes[0].buttons, QStringList{"OK"});
    QCOMPARE(form.COMports->count(), 0); // cleared before the list failed
    QVERIFY(form.isVisible());           // the program goes on
}

void MainWindowTest::failedStartUpLeavesTheDesignTimeContents() {
    // Made ahead of the form, because start-up asks for the port list and raises the box when that
    // throws.
    test::ModalCatcher catcher;
    TMainForm form([]() -> std::vector<std::string> { throw EComPort(ComOperation::ListPorts, 13); });
    form.show();
    QCOMPARE(catcher.boxes.size(), 1);
    // The message ends in a parenthesis, so the default report adds no period.
    QCOMPARE(catcher.boxes[0].text, QStringLiteral("Registry error (win error code: 13)"));
    // The list fails before start-up has emptied the fields, so each still holds its placeholder
    // text, and no rate or terminator has been picked.
    QCOMPARE(form.SerialIn->toPlainText(), QStringLiteral("Memo1"));
    QCOMPARE(form.SerialOut->text(), QStringLiteral("SerialOut"));
    QCOMPARE(form.Max->text(), QStringLiteral("Max"));
    QCOMPARE(form.Instant->text(), QStringLiteral("Instant"));
    QCOMPARE(form.BaudRates->currentIndex(), -1);
    QCOMPARE(form.Terminator->currentIndex(), -1);
    QCOMPARE(form.SensorReading->Max(), 256);
    QVERIFY(form.CRText.empty() && form.LFText.empty() && form.CRLFText.empty());
}

void MainWindowTest::clearOutputEmptiesThePane() {
    TMainForm form(Ports({}));
    form.SerialIn->AppendLine("old");
    // An empty line at the end has no text to show, but it counts as a line and must go as well.
    form.SerialIn->AppendLine("");
    form.Clear_btn->click();
    QCOMPARE(form.SerialIn->LineCount(), std::size_t{0});
    QVERIFY(form.SerialIn->toPlainText().isEmpty());
}

void MainWindowTest::deviceLinesEndAsLinesInThePane() {
    WindowOnPty w;
    QVERIFY(QTest::qWaitForWindowExposed(&w.form));
    QVERIFY(w.form.ComPort1.Connected());

    w.device.Write("23.5\r\n");
    // CR and LF together end one line, not two, and leave an empty open line for what comes next.
    QTRY_COMPARE(Lines(w.form), (std::vector<std::string>{"23.5", ""}));
    // Three writes with no line end between them, so the pane must join them however the bytes are
    // split into notifications.
    w.device.Write("par");
    w.device.Write("tial");
    // The explicit length passes exactly these four bytes. The control byte belongs to the line
    // before it, LF ends that line, and CR LF then ends an empty one.
    w.device.Write(std::string("\x01\n\r\n", 4));
    QTRY_COMPARE(Lines(w.form), (std::vector<std::string>{"23.5", "partial\x01", "", ""}));
    // Received text takes the caret along to the end of the store.
    QCOMPARE(w.form.SerialIn->Caret(), w.form.SerialIn->Store().End());

    w.form.Clear_btn->click();
    w.device.Write("Z");
    QTRY_COMPARE(Lines(w.form), std::vector<std::string>{"Z"});
}

// A notification that fails leaves RxBusy set: here the pane has no memory left for the line,
// and the port closes. An "Open COM" that fails after opening the port (no rate selected)
// leaves it set too: bytes then arrive but stay unread, until an "Open COM" that succeeds.
void MainWindowTest::busyGuardLeavesBytesUnreadUntilOpenComAgain() {
    WindowOnPty w;
    test::ModalCatcher catcher;
    {
        // The limit holds for this block only. The wait for the box sits inside it, because the
        // bytes arrive later through the event loop and must meet the limit when they do.
        GrowthLimit noGrowth; // the pane, empty since start-up, cannot take a byte
        w.device.Write("lost\n");
        QTRY_COMPARE(catcher.boxes.size(), 1);
    }
    // Only the start of the message is compared; the full text is printed when the check fails.
    QVERIFY2(catcher.boxes[0].text.startsWith("Not enough memory"), qPrintable(catcher.boxes[0].text));
    QCOMPARE(w.form.LinkStatus->text(), QStringLiteral("closed"));
    QVERIFY(w.form.RxBusy);

    // With no rate selected, Open COM connects the port and then fails, which gives the second box
    // and leaves RxBusy as it was.
    w.form.BaudRates->setCurrentIndex(-1);
    w.form.OpenCOM->click();
    QCOMPARE(catcher.boxes.size(), 2);
    QVERIFY(w.form.ComPort1.Connected());
    w.device.Write("ignored\n");
    // "ignored\n" is eight bytes; waiting for all of them shows that they did arrive and were not
    // merely late.
    QTRY_COMPARE(w.form.ComPort1.InputCount(), std::size_t{8});
    QTest::qWait(100); // time for the notification, which leaves them where they are
    QCOMPARE(w.form.ComPort1.InputCount(), std::size_t{8});
    QVERIFY(w.form.SerialIn->toPlainText().isEmpty());

    // Any selected rate will do here, as the earlier attempt failed for want of a selection.
    w.form.BaudRates->setCurrentIndex(0);
    w.form.OpenCOM->click();
    QVERIFY(!w.form.RxBusy);
    w.device.Write("back\n");
    // The eight bytes held back earlier do not appear: the pane shows only what came after the
    // open that succeeded.
    QTRY_COMPARE(Lines(w.form), (std::vector<std::string>{"back", ""}));
    QCOMPARE(catcher.boxes.size(), 2);
}

QTEST_MAIN(MainWindowTest)
#include "main_window_tests.moc"
