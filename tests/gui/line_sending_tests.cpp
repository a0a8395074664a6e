// "Send" and Enter: the bytes a device receives, and what the user sees when a write fails.
#include "LinePane.h"
#include "ModalCatcher.h"
#include "PortList.h"
#include "TamselMain.h"
#include "support/Pty.h"

#include "OutputPane.h"
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <fcntl.h>
#include <unistd.h>

using namespace tamsel;
using test::Ports;

namespace {

// A window with the port open on a fresh device.
struct OpenWindow {
    test::Pty device;
    TMainForm form{Ports({device.path()})};
    OpenWindow() {
        form.show();
        form.OpenCOM->click();
    }
};

} // namespace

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
};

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
    QTest::newRow("spaces only") << "   "
                                 << "CR" << QByteArray("   \r");
    QTest::newRow("Latin-1 bytes") << QString::fromLatin1("\xb5\xff") << "None" << QByteArray("\xb5\xff");
}

void LineSendingTest::theTextThenTheTerminatorReachTheDevice() {
    QFETCH(QString, text);
    QFETCH(QString, terminator);
    QFETCH(QByteArray, bytes);
    OpenWindow w;
    w.form.Terminator->setCurrentText(terminator);
    w.form.SerialOut->setText(text);
    w.form.Send_btn->click();
    QCOMPARE(QByteArray::fromStdString(w.device.Read(static_cast<std::size_t>(bytes.size()))), bytes);
    QCOMPARE(w.device.ReadAvailable(30), std::string());
    QVERIFY(w.form.SerialOut->text().isEmpty());
    QCOMPARE(w.form.focusWidget(), w.form.SerialOut);
    QCOMPARE(w.form.SerialIn->LineCount(), std::size_t{0}); // nothing is echoed into the pane
}

void LineSendingTest::theTerminatorIsReadAtEverySend() {
    OpenWindow w;
    w.form.Terminator->setCurrentText("LF");
    w.form.SerialOut->setText("a");
    w.form.Send_btn->click();
    w.form.Terminator->setCurrentText("CRLF");
    w.form.SerialOut->setText("b");
    w.form.Send_btn->click();
    QCOMPARE(w.device.Read(5), std::string("a\nb\r\n"));
}

void LineSendingTest::anEmptyFieldSendsNothing() {
    OpenWindow w;
    w.form.Terminator->setCurrentText("CRLF");
    w.form.SerialOut->clear();
    w.form.Send_btn->click();
    QCOMPARE(w.device.ReadAvailable(50), std::string());
}

void LineSendingTest::aClosedPortReportsTheWriteFailureAndKeepsTheText() {
    for (bool everOpened : {false, true}) {
        OpenWindow w;
        if (!everOpened)
            w.form.Button1->click();
        else {
            w.form.OpenCOM->click();
            w.form.Button1->click();
        }
        w.form.SerialOut->setText("hello");
        w.form.Clear_btn->setFocus();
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
    test::Pty device;
    const int jam = ::open(device.path().c_str(), O_WRONLY | O_NOCTTY | O_NONBLOCK);
    QVERIFY(jam >= 0);
    TMainForm form(Ports({device.path()}));
    form.OpenCOM->click();
    QVERIFY(form.ComPort1.Connected());
    // The line moves bytes on in a kernel work item, so it is full only once it stays full.
    const std::string block(512, 'j');
    for (int refused = 0; refused < 20;) {
        if (::write(jam, block.data(), block.size()) > 0)
            refused = 0;
        else {
            ++refused;
            QTest::qWait(5);
        }
    }
    form.SerialOut->setText("hi");
    form.Terminator->setCurrentText("CR");
    test::ModalCatcher catcher;
    form.Send_btn->click(); // 2 bytes: waits the 200 ms x 2 + 2000 ms limit
    QCOMPARE(catcher.boxes.size(), 1);
    QCOMPARE(catcher.boxes[0].text,
             QStringLiteral("The write time limit ran out: only 0 of 2 bytes were sent."));
    QCOMPARE(form.SerialOut->text(), QStringLiteral("hi"));
    ::close(jam);
}

void LineSendingTest::aCharacterWithoutOneByteIsRefused() {
    OpenWindow w;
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
    OpenWindow w;
    QVERIFY(QTest::qWaitForWindowActive(&w.form));
    w.form.Terminator->setCurrentText("CR");
    w.form.SerialOut->setFocus();
    QTest::keyClicks(w.form.SerialOut, "ping");
    QTest::keyClick(w.form.SerialOut, Qt::Key_Return);
    QCOMPARE(w.device.Read(5), std::string("ping\r"));
    QVERIFY(w.form.SerialOut->text().isEmpty());
}

QTEST_MAIN(LineSendingTest)
#include "line_sending_tests.moc"
