// SPDX-License-Identifier: GPL-3.0-or-later
// "Local echo": sent lines in the pane as the window's own lines, kept apart from received text.
#include "access/Announcer.h"
#include "app/LocalEcho.h"
#include "app/TamselMain.h"
#include "pane/AnsiColours.h"
#include "pane/OutputPane.h"
#include "support/TempFolder.h"
#include "support/WindowOnPty.h"

#include <QAction>
#include <QComboBox>
#include <QFile>
#include <QImage>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>

using namespace tamsel;
using test::WindowOnPty;

namespace {

// Checks that a line sent from the window appears in the output pane as a line of its own when the
// echo action is ticked, and stays out of the pane when it is not. The tests join a form to a
// device end they can read and write, tick the action through EchoTick, and send through the
// form's own controls with SendLine. Device text arrives through the event loop, so they wait for
// it with QTRY_COMPARE; the echo is there as soon as the click returns. OwnLine, asked by line
// index, shows which lines carry the mark.
QAction* EchoTick(TMainForm& form) {
    return form.findChild<LocalEcho*>()->Action();
}

// The click sends what the controls hold at that moment, so both are set before it.
void SendLine(WindowOnPty& w, const QString& text, const QString& terminator) {
    w.form.Terminator->setCurrentText(terminator);
    w.form.SerialOut->setText(text);
    w.form.Send_btn->click();
}

// How many pixels of the row at `y` are drawn in `colour`.
int PixelsOf(const QImage& image, int y, int height, const QColor& colour) {
    int count = 0;
    // The second bound keeps a row that runs past the bottom edge inside the image: y 20 and
    // height 16 in an image 30 high reads rows 20 to 29.
    for (int row = y; row < y + height && row < image.height(); ++row)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixelColor(x, row) == colour) ++count;
    return count;
}

} // namespace

class LocalEchoTest : public QObject {
    Q_OBJECT
private slots:
    void theTickIsOffAtFirstAndNothingIsEchoed();
    void aSentLineIsInThePaneMarkedAndTold();
    void receivedTextNeverJoinsAnEchoedLine();
    void aSaveHoldsTheEchoedLinesAsText();
    void echoedLinesAreDrawnInTheirColour();
    void editsAndClearKeepTheMarksInStep();
};

void LocalEchoTest::theTickIsOffAtFirstAndNothingIsEchoed() {
    WindowOnPty w;
    QAction* tick = EchoTick(w.form);
    QCOMPARE(tick->text(), QStringLiteral("Local echo"));
    QVERIFY(tick->isCheckable());
    QVERIFY(!tick->isChecked());
    QVERIFY(w.form.SerialIn->actions().contains(tick));
    SendLine(w, QStringLiteral("AT"), QStringLiteral("CRLF"));
    // Reading the four bytes first shows that the line did go out, so the empty pane has to come
    // from the unticked action.
    QCOMPARE(w.device.Read(4), std::string("AT\r\n"));
    QCOMPARE(w.form.SerialIn->LineCount(), std::size_t{0});
}

void LocalEchoTest::aSentLineIsInThePaneMarkedAndTold() {
    WindowOnPty w;
    EchoTick(w.form)->setChecked(true);
    Announcer* notices = w.form.findChild<LocalEcho*>()->Notices();
    SendLine(w, QStringLiteral("AT+READ?"), QStringLiteral("CRLF"));
    QCOMPARE(w.device.Read(10), std::string("AT+READ?\r\n"));
    // The pane ends the line with one LF, though the device got CR and LF.
    QCOMPARE(w.form.SerialIn->toPlainText(), QStringLiteral("AT+READ?\n"));
    QVERIFY(w.form.SerialIn->OwnLine(0));
    QVERIFY(!w.form.SerialIn->OwnLine(1)); // the open line after it is for received text
    QCOMPARE(notices->Spoken(), QStringLiteral("sent: AT+READ?"));
    // With no terminator the echoed line is ended all the same.
    SendLine(w, QStringLiteral("x"), QStringLiteral("None"));
    QCOMPARE(w.form.SerialIn->toPlainText(), QStringLiteral("AT+READ?\nx\n"));
    QVERIFY(w.form.SerialIn->OwnLine(1));
    QCOMPARE(notices->Spoken(), QStringLiteral("sent: x"));
}

void LocalEchoTest::receivedTextNeverJoinsAnEchoedLine() {
    WindowOnPty w;
    EchoTick(w.form)->setChecked(true);
    w.device.Write("partial");
    // Without this wait the echo could land in the pane before "partial" and the order below would
    // not hold.
    QTRY_COMPARE(w.form.SerialIn->toPlainText(), QStringLiteral("partial"));
    SendLine(w, QStringLiteral("cmd"), QStringLiteral("LF"));
    w.device.Write(" rest\n");
    QTRY_COMPARE(w.form.SerialIn->toPlainText(), QStringLiteral("partial\ncmd\n rest\n"));
    const OutputPane& pane = *w.form.SerialIn;
    QVERIFY(!pane.OwnLine(0));
    QVERIFY(pane.OwnLine(1));
    QVERIFY(!pane.OwnLine(2));
    QVERIFY(!pane.OwnLine(3));
}

void LocalEchoTest::aSaveHoldsTheEchoedLinesAsText() {
    WindowOnPty w;
    EchoTick(w.form)->setChecked(true);
    w.device.Write("OK\n");
    QTRY_COMPARE(w.form.SerialIn->LineCount(), std::size_t{2});
    SendLine(w, QStringLiteral("AT"), QStringLiteral("CR"));
    test::TempFolder folder;
    const QString path = QString::fromStdString(folder.File("out.txt"));
    // The spy is set up before the save starts, because the signal may come during the call
    // itself; the next check accepts either case.
    QSignalSpy finished(&w.form, &TMainForm::SaveFinished);
    w.form.SaveOutputTo(path);
    QVERIFY(!finished.isEmpty() || finished.wait(20000));
    QVERIFY(finished.first().first().toBool());
    QFile saved(path);
    QVERIFY(saved.open(QIODevice::ReadOnly));
    // The saved line ends in LF although it was sent with CR, and nothing in the file sets it
    // apart from "OK".
    QCOMPARE(saved.readAll(), QByteArray("OK\nAT\n"));
}

void LocalEchoTest::echoedLinesAreDrawnInTheirColour() {
    WindowOnPty w;
    EchoTick(w.form)->setChecked(true);
    // Both lines hold the same letters, so a difference in the count can only come from the
    // colour.
    w.device.Write("MMMM\n");
    QTRY_COMPARE(w.form.SerialIn->LineCount(), std::size_t{2});
    SendLine(w, QStringLiteral("MMMM"), QStringLiteral("LF"));
    OutputPane& pane = *w.form.SerialIn;
    pane.clearFocus(); // no caret drawn
    const QImage shot = pane.viewport()->grab().toImage();
    const QColor own = OwnLineColour(pane.palette());
    const QRect received = pane.CellRect({0, 0}), echoed = pane.CellRect({1, 0});
    QCOMPARE(PixelsOf(shot, received.top(), received.height(), own), 0);
    QVERIFY(PixelsOf(shot, echoed.top(), echoed.height(), own) > 0);
}

void LocalEchoTest::editsAndClearKeepTheMarksInStep() {
    WindowOnPty w;
    EchoTick(w.form)->setChecked(true);
    SendLine(w, QStringLiteral("sent"), QStringLiteral("LF"));
    OutputPane& pane = *w.form.SerialIn;
    // An empty range makes this a pure insertion; the mark must move with its line from index 0 to
    // 1.
    pane.Replace({0, 0}, {0, 0}, "typed\n"); // a line typed above it
    QCOMPARE(pane.toPlainText(), QStringLiteral("typed\nsent\n"));
    QVERIFY(!pane.OwnLine(0));
    QVERIFY(pane.OwnLine(1));
    w.form.Clear_btn->click();
    w.device.Write("after\n");
    QTRY_COMPARE(pane.toPlainText(), QStringLiteral("after\n"));
    QVERIFY(!pane.OwnLine(0));
    QVERIFY(!pane.OwnLine(1));
}

QTEST_MAIN(LocalEchoTest)
#include "local_echo_tests.moc"
