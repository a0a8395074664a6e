// SPDX-License-Identifier: GPL-3.0-or-later
// "Send a file…" in the send field: exact bytes at the device, a cancelled send, refusals.
#include "FileDialogAnswer.h"
#include "ModalCatcher.h"
#include "app/TamselMain.h"
#include "support/ByteValues.h"
#include "support/TempFolder.h"
#include "support/WindowOnPty.h"

#include <QAction>
#include <QComboBox>
#include <QLineEdit>
#include <QMenu>
#include <QProgressDialog>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <fstream>
#include <sys/stat.h>

using namespace tamsel;

namespace {

// Finds the action by its visible text, ending in the single ellipsis character U+2026, not three
// dots. Returns null if the field has no such action.
QAction* SendFileAction(QLineEdit* field) {
    for (QAction* action : field->actions())
        if (action->text() == QString::fromUtf8("Send a file\u2026")) return action;
    return nullptr;
}

} // namespace

class SendFileTest : public QObject {
    Q_OBJECT
private slots:
    void theFilesBytesArriveExactlyAndTheFieldKeepsItsText();
    void aLongFileSendCanBeCancelled();
    void refusalsAreShownPlainly();
};

// Checks the action in the context menu first, then sends through its shortcut and compares what
// the device gets byte for byte.
void SendFileTest::theFilesBytesArriveExactlyAndTheFieldKeepsItsText() {
    test::WindowOnPty w;
    QVERIFY(QTest::qWaitForWindowActive(&w.form));
    test::TempFolder folder;
    std::string all;
    for (int i = 0; i < 40; ++i)
        all += test::AllByteValues();
    // Binary mode writes the bytes unchanged, and the temporary stream closes at the end of the
    // statement, so the file is complete before it is sent.
    std::ofstream(folder.File("blob"), std::ios::binary) << all;
    w.form.Terminator->setCurrentText(QStringLiteral("CRLF")); // not added to a file
    w.form.SerialOut->setText(QStringLiteral("typed"));
    QAction* action = SendFileAction(w.form.SerialOut);
    QVERIFY(action);
    QCOMPARE(action->shortcut(), QKeySequence(QStringLiteral("Ctrl+Shift+O")));
    bool inMenu = false; // the field's context menu has it after its own entries
    // Set up before the signal is emitted, because the open menu keeps the emit from returning.
    // The timer fires in the menu's own event loop, looks at the entries and closes it, which lets
    // the test go on.
    QTimer::singleShot(50, [&] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        inMenu = menu && menu->actions().size() > 2 && menu->actions().constLast() == action;
        if (menu) menu->close();
    });
    emit w.form.SerialOut->customContextMenuRequested(QPoint(2, 2));
    QVERIFY(inMenu);
    test::ModalCatcher catcher;
    // Arranged before the key press, since the file dialog is modal and must find its answer
    // ready.
    test::AnswerFileDialog(QString::fromStdString(folder.File("blob")));
    w.form.SerialOut->setFocus();
    QTest::keyClick(w.form.SerialOut, Qt::Key_O, Qt::ControlModifier | Qt::ShiftModifier);
    QTRY_VERIFY(!QApplication::activeModalWidget());
    const std::string arrived = w.device.Read(all.size());
    QCOMPARE(arrived.size(), all.size());
    QVERIFY(arrived == all);
    // Nothing may follow the file's bytes; an added CRLF would show up here.
    QCOMPARE(w.device.ReadAvailable(50), std::string());
    QCOMPARE(w.form.SerialOut->text(), QStringLiteral("typed"));
    QVERIFY(catcher.boxes.isEmpty());
}

// With no reader at the device, the pty's buffer fills long before 200000 bytes, so the send stays
// unfinished until it is cancelled.
void SendFileTest::aLongFileSendCanBeCancelled() {
    test::WindowOnPty w;
    test::TempFolder folder;
    std::ofstream(folder.File("big"), std::ios::binary) << std::string(200000, 'f'); // the device reads none
    test::ModalCatcher catcher;
    QTimer watch;
    connect(&watch, &QTimer::timeout, [&] {
        auto* progress = w.form.findChild<QProgressDialog*>();
        // The dialog can exist before it is shown, so hidden ones are passed over until a later
        // tick.
        if (!progress || !progress->isVisible()) return;
        progress->findChild<QPushButton*>()->click();
    });
    watch.start(5);
    test::AnswerFileDialog(QString::fromStdString(folder.File("big")));
    // Returns when the send has ended; meanwhile the timer above runs and clicks the dialog's one
    // button, Cancel.
    SendFileAction(w.form.SerialOut)->trigger();
    watch.stop();
    QCOMPARE(catcher.boxes.size(), 1);
    QVERIFY2(catcher.boxes[0].text.startsWith(QStringLiteral("The send was cancelled: only ")),
             qPrintable(catcher.boxes[0].text));
    QVERIFY(catcher.boxes[0].text.contains(QStringLiteral("of 200000 bytes")));
    // A cancelled send leaves the window ready for another: the button works and the port stays
    // open.
    QVERIFY(w.form.Send_btn->isEnabled());
    QVERIFY(w.form.ComPort1.Connected());
}

void SendFileTest::refusalsAreShownPlainly() {
    test::WindowOnPty w;
    test::TempFolder folder;
    // Opening a FIFO for reading normally blocks until a writer comes, and there is none here, so
    // the refusal has to come without waiting for data.
    QVERIFY(::mkfifo(folder.File("fifo").c_str(), 0600) == 0);
    // The file dialog itself refuses a folder or a missing name (the unit tests check those).
    const std::pair<std::string, const char*> rows[] = {
        {folder.File("fifo"), "it is a FIFO (a pipe), whose end can't be known"},
    };
    for (const auto& [path, why] : rows) {
        // A new catcher for each row, so the count of boxes starts at zero.
        test::ModalCatcher catcher;
        test::AnswerFileDialog(QString::fromStdString(path));
        SendFileAction(w.form.SerialOut)->trigger();
        QTRY_COMPARE(catcher.boxes.size(), 1);
        QCOMPARE(catcher.boxes[0].text, QString::fromStdString("Could not send " + path + ": " + why + "."));
    }
    // A refused file must not have sent a single byte.
    QCOMPARE(w.device.ReadAvailable(50), std::string());
}

QTEST_MAIN(SendFileTest)
#include "send_file_tests.moc"
