// SPDX-License-Identifier: GPL-3.0-or-later
// "Send" and Enter: the bytes a device receives, and what the user sees when a write fails.
#include "ModalCatcher.h"
#include "app/TamselMain.h"
#include "lines/LinePane.h"
#include "send/SendFieldLimit.h"
#include "support/WindowOnPty.h"

#include "pane/OutputPane.h"
#include <QClipboard>
#include <QComboBox>
#include <QGuiApplication>
#include <QLineEdit>
#include <QProgressDialog>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>
#include <QTimer>
#include <fcntl.h>
#include <thread>
#include <unistd.h>
#include <utility>

using namespace tamsel;
using test::WindowOnPty;

// Each test builds its own window on a pseudo-terminal, acts on the widgets as a user would, and
// reads what arrives at the device end. A slot ending in _data supplies the rows for the test of
// the same name, which runs once per row.
class LineSendingTest : public QObject {
    Q_OBJECT
private slots:
    void theTextThenTheTerminatorReachTheDevice_data();
    void theTextThenTheTerminatorReachTheDevice();
    void theTerminatorIsReadAtEverySend();
    void anEmptyFieldSendsNothing();
    void aClosedPortReportsTheWriteFailureAndKeepsTheText();
    void aWriteThatRunsOutOfTimeIsReportedAndKeepsTheText();
    void aCharacterWithoutOneByteIsRefused();
    void enterInTheFieldSends();
    void aSendThatWaitsKeepsTheWindowAlive_data();
    void aSendThatWaitsKeepsTheWindowAlive();
    void aPasteOverTheOldLimitIsSentWhole();
    void aPasteLongerThanTheFieldSaysSo();
};

// The column names and types have to match the QFETCH calls in the test, or the fetch fails at run
// time.
void LineSendingTest::theTextThenTheTerminatorReachTheDevice_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("terminator");
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("None") << "AT"
                          << "None" << QByteArray("AT");
    QTest::newRow("CR") << "AT"
                        << "CR" << QByteArray("AT\r");
    QTest::newRow("LF") << "AT"
                        << "LF" << QByteArray("AT\n");
    QTest::newRow("CRLF, eight characters") << "ABCDEFGH"
                                            << "CRLF" << QByteArray("ABCDEFGH\r\n");
    // Blanks count as text: only a field with no characters at all is treated as empty.
    QTest::newRow("spaces only") << "   "
                                 << "CR" << QByteArray("   \r");
    // U+00B5 and U+00FF must each leave as one byte of the same value, not as two UTF-8 bytes.
    QTest::newRow("Latin-1 bytes") << QString::fromLatin1("\xb5\xff") << "None" << QByteArray("\xb5\xff");
}

void LineSendingTest::theTextThenTheTerminatorReachTheDevice() {
    QFETCH(QString, text);
    QFETCH(QString, terminator);
    QFETCH(QByteArray, bytes);
    WindowOnPty w;
    w.form.Terminator->setCurrentText(terminator);
    w.form.SerialOut->setText(text);
    w.form.Send_btn->click();
    QCOMPARE(QByteArray::fromStdString(w.device.Read(static_cast<std::size_t>(bytes.size()))), bytes);
    // The read above stops at the expected length, so this second one is what catches surplus
    // bytes, such as a doubled terminator.
    QCOMPARE(w.device.ReadAvailable(30), std::string());
    QVERIFY(w.form.SerialOut->text().isEmpty());
    QCOMPARE(w.form.focusWidget(), w.form.SerialOut);
    QCOMPARE(w.form.SerialIn->LineCount(), std::size_t{0}); // nothing is echoed into the pane
}

void LineSendingTest::theTerminatorIsReadAtEverySend() {
    WindowOnPty w;
    w.form.Terminator->setCurrentText("LF");
    w.form.SerialOut->setText("a");
    w.form.Send_btn->click();
    w.form.Terminator->setCurrentText("CRLF");
    w.form.SerialOut->setText("b");
    w.form.Send_btn->click();
    // Five bytes in all: "a" with LF makes two, "b" with CRLF makes three. A terminator remembered
    // from the first send would give only four.
    QCOMPARE(w.device.Read(5), std::string("a\nb\r\n"));
}

void LineSendingTest::anEmptyFieldSendsNothing() {
    WindowOnPty w;
    // With a terminator selected, a send that skipped only the text would still put two bytes on
    // the line and fail the test.
    w.form.Terminator->setCurrentText("CRLF");
    w.form.SerialOut->clear();
    w.form.Send_btn->click();
    QCOMPARE(w.device.ReadAvailable(50), std::string());
}

void LineSendingTest::aClosedPortReportsTheWriteFailureAndKeepsTheText() {
    // Both passes reach a closed port, by different routes: the first clicks Button1 alone, the
    // second clicks OpenCOM and then Button1.
    for (bool everOpened : {false, true}) {
        WindowOnPty w;
        if (!everOpened)
            w.form.Button1->click();
        else {
            w.form.OpenCOM->click();
            w.form.Button1->click();
        }
        w.form.SerialOut->setText("hello");
        // A successful send moves the focus to the text field. Parking it on another widget lets
        // the last check show that a failed send leaves it alone.
        w.form.Clear_btn->setFocus();
        // Created before the click, so that it is in place when the send opens its message box.
        test::ModalCatcher catcher;
        w.form.Send_btn->click();
        QCOMPARE(catcher.boxes.size(), 1);
        QCOMPARE(catcher.boxes[0].text, QStringLiteral("WriteFile function failed (win error code: 9)"));
        QCOMPARE(catcher.boxes[0].title, QApplication::applicationName());
        QCOMPARE(catcher.boxes[0].informative,
                 QStringLiteral("The port is not open: choose a port and press \"Open COM\"."));
        QCOMPARE(w.form.SerialOut->text(), QStringLiteral("hello"));
        QCOMPARE(w.form.focusWidget(), w.form.Clear_btn);
    }
}

void LineSendingTest::aWriteThatRunsOutOfTimeIsReportedAndKeepsTheText() {
    // The device reads nothing: fill the line's output buffer until it takes no more, through a
    // second descriptor opened before the monitor makes the port exclusive.
    WindowOnPty w(WindowOnPty::Port::Closed);
    // O_NONBLOCK makes a write to a full line fail instead of hanging the test, and O_NOCTTY keeps
    // the terminal from becoming the controlling one of the process.
    const int jam = ::open(w.device.path().c_str(), O_WRONLY | O_NOCTTY | O_NONBLOCK);
    QVERIFY(jam >= 0);
    w.form.OpenCOM->click();
    QVERIFY(w.form.ComPort1.Connected());
    // The line moves bytes on in a kernel work item, so it is full only once it stays full.
    const std::string block(512, 'j');
    // Ends after 20 refusals in a row, 5 ms apart, so about 100 ms without progress. A single
    // accepted write sets the count back to zero.
    for (int refused = 0; refused < 20;) {
        if (::write(jam, block.data(), block.size()) > 0)
            refused = 0;
        else {
            ++refused;
            QTest::qWait(5);
        }
    }
    w.form.SerialOut->setText("hi");
    w.form.Terminator->setCurrentText("CR");
    test::ModalCatcher catcher;
    w.form.Send_btn->click(); // the text's 2 bytes wait the 200 ms x 2 + 2000 ms limit
    QCOMPARE(catcher.boxes.size(), 1);
    QCOMPARE(catcher.boxes[0].text,
             QStringLiteral("The write time limit ran out: only 0 of 3 bytes were sent."));
    QCOMPARE(w.form.SerialOut->text(), QStringLiteral("hi"));
    ::close(jam);
}

void LineSendingTest::aCharacterWithoutOneByteIsRefused() {
    WindowOnPty w;
    // The euro sign has no Latin-1 byte, while the "5 " before it would fit. The whole text is
    // checked before anything is written, so those two characters stay unsent too.
    w.form.SerialOut->setText(QString::fromUtf8("5 \u20ac"));
    test::ModalCatcher catcher;
    w.form.Send_btn->click();
    QCOMPARE(catcher.boxes.size(), 1);
    QVERIFY2(catcher.boxes[0].text.contains(QString::fromUtf8("\"\u20ac\" (U+20AC)")),
             qPrintable(catcher.boxes[0].text));
    QCOMPARE(w.form.SerialOut->text(), QString::fromUtf8("5 \u20ac"));
    QCOMPARE(w.device.ReadAvailable(50), std::string()); // not even the part before it
}

void LineSendingTest::enterInTheFieldSends() {
    WindowOnPty w;
    // Keyboard focus takes effect only in an active window, so the test waits for that before it
    // sets the focus and types.
    QVERIFY(QTest::qWaitForWindowActive(&w.form));
    w.form.Terminator->setCurrentText("CR");
    w.form.SerialOut->setFocus();
    QTest::keyClicks(w.form.SerialOut, "ping");
    QTest::keyClick(w.form.SerialOut, Qt::Key_Return);
    QCOMPARE(w.device.Read(5), std::string("ping\r"));
    QVERIFY(w.form.SerialOut->text().isEmpty());
}

// The device reads nothing: the send waits until it is ended in the way the row names.
void LineSendingTest::aSendThatWaitsKeepsTheWindowAlive_data() {
    // The report column is the expected message, with %1 standing for the number of bytes sent,
    // which differs from run to run. An empty report means that no box may appear.
    QTest::addColumn<QString>("end");
    QTest::addColumn<QString>("report");
    QTest::newRow("Cancel") << "cancel"
                            << "The send was cancelled: only %1 of 100001 bytes were sent.";
    QTest::newRow("time limit") << "limit"
                                << "The write time limit ran out: only %1 of 100001 bytes were sent.";
    QTest::newRow("Close COM") << "closeCom"
                               << "The send was cancelled: only %1 of 100001 bytes were sent.";
    QTest::newRow("window closed") << "closeWindow"
                                   << "";
}

// The click on Send_btn returns only when the send is over, so everything that happens during the
// wait is done by the timer callback. The checks after the click then compare the outcome with the
// row.
void LineSendingTest::aSendThatWaitsKeepsTheWindowAlive() {
    QFETCH(QString, end);
    QFETCH(QString, report);
    WindowOnPty w;
    w.form.Terminator->setCurrentText("CR");
    if (end == "limit") {
        // Without this, the limit of 200 ms per byte would come to 20,000 seconds for this text. A
        // multiplier of zero leaves just the constant 1.5 seconds.
        w.form.ComPort1.WriteTotalMultiplier = 0;
        w.form.ComPort1.WriteTotalConstant = 1500;
    }
    w.form.SerialOut->setText("first"); // a line in the history, which Up must not bring back mid-send
    w.form.Send_btn->click();
    // Taking "first\r" off the line here keeps those six bytes out of the count compared at the
    // end.
    QCOMPARE(w.device.Read(6), std::string("first\r"));
    const QString text(100000, QLatin1Char('q'));
    w.form.SerialOut->setText(text);
    test::ModalCatcher catcher;
    bool wrote = false, lineSeen = false, ended = false;
    QTimer watch; // runs inside the send, as everything else does while it waits
    connect(&watch, &QTimer::timeout, [&] {
        // A disabled button is the sign that a send is waiting. Ticks before that, or after the
        // ending was triggered, do nothing.
        if (w.form.Send_btn->isEnabled() || ended) return; // not waiting (yet)
        // Written once, on the first tick inside the wait. Later ticks return until the line shows
        // in the pane, which proves that receiving goes on during a send.
        if (!std::exchange(wrote, true)) w.device.Write("news\n");
        if (!w.form.SerialIn->toPlainText().contains("news")) return;
        lineSeen = true;
        auto* progress = w.form.findChild<QProgressDialog*>();
        // The time limit row stops here and lets the limit expire. The other rows try again on
        // each tick until the progress dialog is visible.
        if (end == "limit" || !progress || !progress->isVisible()) return;
        QVERIFY(progress->labelText().contains("of 100001 bytes"));
        // Neither the button, nor Enter, nor a direct call starts a second send; Up changes nothing.
        w.form.Send_btn->click();
        QTest::keyClick(w.form.SerialOut, Qt::Key_Return);
        QTest::keyClick(w.form.SerialOut, Qt::Key_Up);
        w.form.Send_btnClick();
        // Set before the ending is triggered, so that a tick arriving while it is carried out
        // cannot trigger it again.
        ended = true;
        if (end == "cancel") progress->findChild<QPushButton*>()->click();
        if (end == "closeCom") w.form.Button1->click();
        if (end == "closeWindow") w.form.close();
        if (end == "unplug") w.device.CloseMaster();
    });
    watch.start(5);
    w.form.Send_btn->click();
    watch.stop();
    // Guards against an empty pass: if the callback had never seen the send waiting, the checks
    // below would prove little.
    QVERIFY(lineSeen);
    QCOMPARE(w.form.SerialOut->text(), text);
    QVERIFY(w.form.Send_btn->isEnabled());
    QVERIFY(!w.form.SerialOut->isReadOnly());
    // Closing the window ends the send silently and closes the port, so there is no message to
    // compare.
    if (report.isEmpty()) {
        QVERIFY(catcher.boxes.isEmpty());
        QVERIFY(!w.form.ComPort1.Connected());
        return;
    }
    if (end == "unplug") { // two reports, in either order
        QCOMPARE(catcher.boxes.size(), 2);
        const int lost = catcher.boxes[0].text.startsWith("ReadFile") ? 0 : 1;
        QCOMPARE(catcher.boxes[lost].text, QStringLiteral("ReadFile function failed (win error code: 5)"));
        const QString shown = catcher.boxes[1 - lost].text;
        const QStringList texts = report.split('|');
        const QString sent = QRegularExpression("only (\\d+) of").match(shown).captured(1);
        QVERIFY2(shown == texts[0] || (!sent.isEmpty() && shown == texts[1].arg(sent)), qPrintable(shown));
        QVERIFY(!w.form.ComPort1.Connected());
        return;
    }
    QCOMPARE(catcher.boxes.size(), 1);
    const QString shown = catcher.boxes[0].text;
    const QRegularExpressionMatch sent = QRegularExpression("only (\\d+) of").match(shown);
    QVERIFY2(sent.hasMatch(), qPrintable(shown));
    // The count is taken from the message and put into the template, so the wording is compared
    // exactly while the number may vary. It must still be above zero, since the line accepts some
    // bytes before it fills up.
    QCOMPARE(shown, report.arg(sent.captured(1)));
    QVERIFY(sent.captured(1).toULongLong() > 0);
    if (end == "closeCom") {
        QVERIFY(!w.form.ComPort1.Connected());
    } else {
        // The reported number has to equal what the device can actually read, so bytes still held
        // in the line count as sent.
        QCOMPARE(QString::number(w.device.ReadAvailable(200).size()), sent.captured(1));
    }
}

void LineSendingTest::aPasteOverTheOldLimitIsSentWhole() {
    WindowOnPty w;
    std::string expected;
    // A running alphabet instead of one repeated letter makes bytes that arrive out of order
    // visible in the comparison.
    for (int i = 0; i < 40000; ++i)
        expected += static_cast<char>('a' + i % 26);
    QGuiApplication::clipboard()->setText(QString::fromStdString(expected));
    w.form.SerialOut->clear();
    w.form.SerialOut->setFocus();
    QTest::keyClick(w.form.SerialOut, Qt::Key_V, Qt::ControlModifier);
    // Checks that the paste itself was not cut, so a shortfall later can only come from the
    // sending.
    QCOMPARE(w.form.SerialOut->text().size(), qsizetype(expected.size()));
    std::string got;
    // The reader needs its own thread because the click below blocks this one until the line has
    // taken everything. The join comes before got is compared, so the two threads never touch it
    // at once.
    std::thread device([&] { got = w.device.Read(expected.size(), 20000); });
    w.form.Send_btn->click(); // more than the line holds: waits for the device to read
    device.join();
    QVERIFY(got == expected);
    QVERIFY(w.form.SerialOut->text().isEmpty());
}

void LineSendingTest::aPasteLongerThanTheFieldSaysSo() {
    WindowOnPty w;
    constexpr int kLimit = TMainForm::kSendFieldLimit;
    // "HEAD|" and "TAIL" take 9 characters, so kLimit - 9 of the pasted ones fit and the field is
    // exactly full. The clipboard holds kLimit + 10, so 19 are dropped.
    const QString kept = "HEAD|" + QString(kLimit - 9, QLatin1Char('z')) + "TAIL";
    QGuiApplication::clipboard()->setText(QString(kLimit + 10, QLatin1Char('z')));
    w.form.SerialOut->setText("HEAD|TAIL"); // pasted into the middle: the text around it stays
    w.form.SerialOut->setCursorPosition(5);
    w.form.SerialOut->setFocus();
    test::ModalCatcher catcher;
    QTest::keyClick(w.form.SerialOut, Qt::Key_V, Qt::ControlModifier);
    // Retries while events are processed, so the message may also appear after the key press has
    // returned.
    QTRY_COMPARE(catcher.boxes.size(), 1);
    QCOMPARE(catcher.boxes[0].text, QString::fromStdString(FieldFullMessage(kLimit, true)));
    QCOMPARE(w.form.SerialOut->text(), kept);
    // The cursor stands behind the inserted part: 5 + (kLimit - 9) = kLimit - 4, just before
    // "TAIL".
    QCOMPARE(w.form.SerialOut->cursorPosition(), kLimit - 4);

    QTest::keyClick(w.form.SerialOut, Qt::Key_Home); // a key typed into the full field is refused
    QTest::keyClick(w.form.SerialOut, Qt::Key_X);
    QTRY_COMPARE(catcher.boxes.size(), 2);
    // The second argument selects the wording: true for the paste above, false for a typed key.
    QCOMPARE(catcher.boxes[1].text, QString::fromStdString(FieldFullMessage(kLimit, false)));
    QCOMPARE(w.form.SerialOut->text(), kept);
}

QTEST_MAIN(LineSendingTest)
#include "line_sending_tests.moc"
