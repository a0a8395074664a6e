// SPDX-License-Identifier: GPL-3.0-or-later
// Keeping what the pane holds: "Save output as…", "Log to file…" and the sent-line history,
// through the real window and a pseudo-terminal device.
#include "FileDialogAnswer.h"
#include "ModalCatcher.h"
#include "app/StartOptions.h"
#include "app/TamselMain.h"
#include "pane/OutputPane.h"
#include "support/FileSizeLimit.h"
#include "support/PortList.h"
#include "support/Pty.h"
#include "support/TempFolder.h"
#include "support/WindowOnPty.h"

#include <QAction>
#include <QContextMenuEvent>
#include <QFileDialog>
#include <QLineEdit>
#include <QMenu>
#include <QProgressDialog>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <set>
#include <sys/stat.h>

using namespace tamsel;
using test::AnswerFileDialog;
using test::FileSizeLimit;
using test::Ports;
using test::ReadFile;
using test::TempFolder;
using test::WindowOnPty;
using test::WriteFile;

namespace {

// 255 bytes, NUL and CR among them. LF is left out because it would end the line, and these bytes
// are meant to stay on one. The counter is an int so that it can reach 256 and stop.
std::string AllByteValuesButLf() {
    std::string bytes;
    for (int b = 0; b < 256; ++b)
        if (b != '\n') bytes += static_cast<char>(b);
    return bytes;
}

// How a save is made to fail.
enum { kNoLimit, kFileSizeLimit, kNoMemory };

// Gives false both when the save reports a failure and when it does not finish within 20 seconds.
// The prefix is moved into the save; an empty one means no prefixes.
bool SaveAndWait(TMainForm& form, const QString& path, TMainForm::LinePrefix prefix = {}) {
    // Made before the save starts, as the save may finish inside SaveOutputTo.
    QSignalSpy finished(&form, &TMainForm::SaveFinished);
    form.SaveOutputTo(path, std::move(prefix));
    // wait() would sit out its full time for a signal that has come already, hence the look at the
    // caught ones first.
    if (finished.isEmpty() && !finished.wait(20000)) return false;
    return finished.first().first().toBool();
}

} // namespace

// Tests that need received bytes work on a pseudo-terminal; the others fill the pane of a plain
// form with AppendLine. A save reports its end through SaveFinished and may go on after the call
// returns, so the tests read the outcome from that signal.
class KeepFilesTest : public QObject {
    Q_OBJECT
private slots:
    void thePaneMenuOffersSaveAndLog();
    void saveWritesThePaneAsStored_data();
    void saveWritesThePaneAsStored();
    void saveAsShownWritesTheShownTextSaveTheKeptBytes_data();
    void saveAsShownWritesTheShownTextSaveTheKeptBytes();
    void ctrlSAsksForTheFileAndSaves();
    void aFailedSaveShowsOneMessageNamingTheFile_data();
    void aFailedSaveShowsOneMessageNamingTheFile();
    void cancelLeavesTheExistingFile();
    void aSaveInSlicesEndsSaved_data();
    void aSaveInSlicesEndsSaved();
    void aLongLineIsSavedInSlicesBetweenEvents_data();
    void aLongLineIsSavedInSlicesBetweenEvents();
    void anEditOfTheSavedTextStopsTheSave_data();
    void anEditOfTheSavedTextStopsTheSave();
    void theLogKeepsEveryByteAsItCame();
    void aLogThatCannotBeWrittenIsShownOnceAndReceptionGoesOn();
    void theLogOptionLogsFromTheFirstByte();
    void savingOverTheLogFileIsRefused();
    void aLogThatCannotBeOpenedIsShownAndTheEntryStaysUnticked_data();
    void aLogThatCannotBeOpenedIsShownAndTheEntryStaysUnticked();
    void upAndDownWalkTheSentLines();
};

void KeepFilesTest::thePaneMenuOffersSaveAndLog() {
    TMainForm form(Ports({}));
    form.show();
    QList<QAction*> shown;
    // Queued before the event is sent, because the menu runs its own event loop until it is
    // closed. The timer fires in there, notes the entries and closes the menu so that sendEvent
    // can return. If no menu came up, the list stays empty and the checks fail.
    QTimer::singleShot(0, [&] {
        if (auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) {
            shown = menu->actions();
            menu->close();
        }
    });
    // Asks for the menu as the keyboard's menu key does, so no mouse button has to be simulated.
    QContextMenuEvent open(QContextMenuEvent::Keyboard, QPoint(5, 5),
                           form.SerialIn->mapToGlobal(QPoint(5, 5)));
    QApplication::sendEvent(form.SerialIn, &open);
    QVERIFY(shown.contains(form.SaveOutputAction));
    QVERIFY(shown.contains(form.SaveShownAction));
    QCOMPARE(form.SaveShownAction->text(), QStringLiteral("Save as shown"));
    QVERIFY(shown.contains(form.LogToFileAction));
    QCOMPARE(form.SaveOutputAction->text(), QString::fromUtf8("Save output as…"));
    QCOMPARE(form.SaveOutputAction->shortcut(), QKeySequence(QStringLiteral("Ctrl+S")));
    QCOMPARE(form.LogToFileAction->text(), QString::fromUtf8("Log to file…"));
    QVERIFY(form.LogToFileAction->isCheckable());
    QVERIFY(!form.LogToFileAction->isChecked());
}

void KeepFilesTest::saveWritesThePaneAsStored_data() {
    QTest::addColumn<bool>("prefixed");
    QTest::newRow("as stored") << false;
    QTest::newRow("with a prefix per line") << true;
}

void KeepFilesTest::saveWritesThePaneAsStored() {
    QFETCH(bool, prefixed);
    TMainForm form(Ports({}));
    // Each byte a line can hold, one very long line, a line that is just a CR, and an empty last
    // line.
    const std::vector<std::string> lines = {AllByteValuesButLf(), std::string(300'000, 'w'), "\r", ""};
    for (const std::string& line : lines)
        form.SerialIn->AppendLine(line);
    // An empty function tests as false. It must not be called, which is why both the save and the
    // expected text have to ask first.
    TMainForm::LinePrefix prefix;
    if (prefixed) prefix = [](std::size_t line) { return std::to_string(line) + ": "; };
    std::string expected;
    // Builds the file by hand: each line but the last ends in LF. With the prefix, the lines "a"
    // and "" would give "0: a" and a line break, and nothing for the empty last line.
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const bool openLine = i + 1 == lines.size(); // empty: it gets no prefix
        expected += (prefix && !openLine ? prefix(i) : "") + lines[i] + (openLine ? "" : "\n");
    }
    TempFolder folder;
    const std::string path = folder.File("out.txt");
    QVERIFY(SaveAndWait(form, QString::fromStdString(path), prefix));
    QCOMPARE(ReadFile(path), expected);
}

void KeepFilesTest::saveAsShownWritesTheShownTextSaveTheKeptBytes_data() {
    QTest::addColumn<bool>("utf8");
    QTest::addColumn<bool>("colours");
    QTest::newRow("UTF-8 and colours") << true << true;
    QTest::newRow("UTF-8") << true << false;
    QTest::newRow("Latin-1") << false << false;
}

void KeepFilesTest::saveAsShownWritesTheShownTextSaveTheKeptBytes() {
    QFETCH(bool, utf8);
    QFETCH(bool, colours);
    TMainForm form(Ports({}));
    // Set before the lines are added, so they are shown by this rule from the start.
    form.SerialIn->SetRule({utf8, colours});
    // One line with colour sequences around its text, one with characters of two, three and four
    // UTF-8 bytes, one with a byte that is not valid UTF-8, and one with each byte value but LF.
    // The first is split after the degree sign, as the C behind it would be read as a hex digit of
    // the escape.
    const std::vector<std::string> lines = {"\x1B[0;32mI (1) temp=23.5 \xC2\xB0"
                                            "C\x1B[0m",
                                            "12 \xC2\xB5s \xE6\xB8\xA9\xE5\xBA\xA6 \xF0\x9F\x98\x80",
                                            "bad \xFF byte\r", AllByteValuesButLf(), ""};
    std::string kept;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        form.SerialIn->AppendLine(lines[i]);
        // The bytes as they were put in, whatever the rule does to the display. LF stands between
        // lines, not after the last.
        kept += lines[i] + (i + 1 < lines.size() ? "\n" : "");
    }
    TempFolder folder;
    const std::string shownPath = folder.File("shown.txt"), keptPath = folder.File("kept.txt");
    QSignalSpy finished(&form, &TMainForm::SaveFinished);
    form.SaveShownTo(QString::fromStdString(shownPath));
    QVERIFY(finished.wait(20000));
    // Takes the signal out of the list, so only a failed save as shown can fail here; SaveAndWait
    // below has a spy of its own.
    QVERIFY(finished.takeFirst().first().toBool());
    QCOMPARE(QString::fromUtf8(QByteArray::fromStdString(ReadFile(shownPath))), form.SerialIn->toPlainText());
    // The file is compared undecoded as well, since decoding could hide a difference in bytes that
    // are not valid UTF-8.
    QCOMPARE(QByteArray::fromStdString(ReadFile(shownPath)),
             form.SerialIn->ShownText({}, form.SerialIn->Store().End()));
    QVERIFY(SaveAndWait(form, QString::fromStdString(keptPath)));
    QCOMPARE(ReadFile(keptPath), kept);
}

// Goes the user's way, by key and file dialog, and expects the CR at the end of the line to be in
// the file too.
void KeepFilesTest::ctrlSAsksForTheFileAndSaves() {
    TMainForm form(Ports({}));
    form.show();
    QVERIFY(QTest::qWaitForWindowActive(&form));
    form.SerialIn->AppendLine("saved\r");
    TempFolder folder;
    const std::string path = folder.File("by-key.txt");
    QSignalSpy finished(&form, &TMainForm::SaveFinished);
    // Has to be in place before the key press, which opens the dialog.
    AnswerFileDialog(QString::fromStdString(path));
    QTest::keyClick(form.SerialIn, Qt::Key_S, Qt::ControlModifier);
    QVERIFY(!finished.isEmpty() || finished.wait(20000));
    QCOMPARE(ReadFile(path), std::string("saved\r"));
}

// The reasons carry the system's own text and error number, so they hold for Linux. The folder
// "gone" is not created by the test.
void KeepFilesTest::aFailedSaveShowsOneMessageNamingTheFile_data() {
    QTest::addColumn<QString>("file");
    QTest::addColumn<int>("failure");
    QTest::addColumn<QString>("reason");
    QTest::newRow("folder gone") << "gone/out.txt" << int{kNoLimit} << "No such file or directory (error 2)";
    QTest::newRow("disk full") << "keep.txt" << int{kFileSizeLimit} << "File too large (error 27)";
    QTest::newRow("no memory") << "keep.txt" << int{kNoMemory} << "Cannot allocate memory (error 12)";
}

// Whatever goes wrong, one message must appear, the pane must be unchanged and an existing file
// must keep its old content.
void KeepFilesTest::aFailedSaveShowsOneMessageNamingTheFile() {
    QFETCH(QString, file);
    QFETCH(int, failure);
    QFETCH(QString, reason);
    TMainForm form(Ports({}));
    // 1 MiB, far above the limit of 64 KiB set below, so the write is sure to hit it.
    form.SerialIn->AppendLine(std::string(1 << 20, 'a'));
    form.SerialIn->AppendLine("b");
    TempFolder folder;
    const std::string path = folder.File(file.toStdString());
    // Made for each row. In two of them it is the file being saved to, and there it shows that a
    // failed save does not harm what it would replace.
    WriteFile(folder.File("keep.txt"), "old");
    test::ModalCatcher catcher;
    bool saved = true;
    {
        // Lives only as long as the inner block, so the limit is gone again before the message is
        // shown and the files are read.
        std::optional<FileSizeLimit> limit;
        if (failure == kFileSizeLimit) limit.emplace(64 * 1024);
        TMainForm::LinePrefix prefix;
        // Throws from inside the save, at the point where it asks for a prefix, which gives the
        // same failure as running out of memory without using any up.
        if (failure == kNoMemory) prefix = [](std::size_t) -> std::string { throw std::bad_alloc(); };
        saved = SaveAndWait(form, QString::fromStdString(path), std::move(prefix));
    }
    QVERIFY(!saved);
    // The message box may open after SaveFinished, so the event loop gets time to show it.
    QTRY_COMPARE(catcher.boxes.size(), 1);
    QCOMPARE(catcher.boxes[0].text,
             QStringLiteral("Could not save %1: %2").arg(QString::fromStdString(path), reason));
    QCOMPARE(form.SerialIn->LineCount(), std::size_t{2});
    QCOMPARE(ReadFile(folder.File("keep.txt")), std::string("old"));
}

void KeepFilesTest::cancelLeavesTheExistingFile() {
    TMainForm form(Ports({}));
    // Four lines of 4 MiB each, enough to need several slices.
    for (int i = 0; i < 4; ++i)
        form.SerialIn->AppendLine(std::string(4 << 20, 'c'));
    TempFolder folder;
    const std::string path = folder.File("keep.txt");
    WriteFile(path, "old");
    QSignalSpy finished(&form, &TMainForm::SaveFinished);
    form.SaveOutputTo(QString::fromStdString(path));
    // The progress dialog exists as soon as SaveOutputTo returns, while the save itself is not
    // over.
    auto* progress = form.findChild<QProgressDialog*>();
    QVERIFY(progress);
    progress->cancel(); // before the second of its slices
    QVERIFY(!finished.isEmpty() || finished.wait(20000));
    QCOMPARE(finished.first().first().toBool(), false);
    QCOMPARE(ReadFile(path), std::string("old"));
    // Counts the entries of the folder: keep.txt alone, so the cancelled save has left no partly
    // written file beside it.
    QCOMPARE(std::distance(std::filesystem::directory_iterator(folder.path()), {}), 1);
}

void KeepFilesTest::aSaveInSlicesEndsSaved_data() {
    QTest::addColumn<bool>("closeTheWindow");
    QTest::newRow("closing the window finishes it") << true;
    QTest::newRow("it outlives its progress dialog") << false;
}

// Two ways of losing the window's help in the middle of a save; in both the file must come out
// whole.
void KeepFilesTest::aSaveInSlicesEndsSaved() {
    QFETCH(bool, closeTheWindow);
    TMainForm form(Ports({}));
    form.show();
    const std::string line(4 << 20, 'c');
    for (int i = 0; i < 4; ++i)
        form.SerialIn->AppendLine(line);
    TempFolder folder;
    const std::string path = folder.File("out.txt");
    QSignalSpy finished(&form, &TMainForm::SaveFinished);
    form.SaveOutputTo(QString::fromStdString(path));
    if (closeTheWindow) {
        form.close(); // before the first slice
        // No waiting here: close() itself has to finish the save, because nothing may be left to
        // run it afterwards.
        QCOMPARE(finished.size(), 1);
    } else {
        delete form.findChild<QProgressDialog*>(); // the window's child: something else may delete it first
        QVERIFY(!finished.isEmpty() || finished.wait(20000));
    }
    QCOMPARE(finished.first().first().toBool(), true);
    // The four lines with three line breaks between them and none at the end.
    QCOMPARE(ReadFile(path), line + '\n' + line + '\n' + line + '\n' + line);
}

// A single 64 MiB line (a device that sends no LF) is written in slices with the event loop
// running between them: the progress moves in steps, and Cancel answers before the end.
void KeepFilesTest::aLongLineIsSavedInSlicesBetweenEvents_data() {
    QTest::addColumn<bool>("cancel");
    QTest::newRow("saved in steps") << false;
    QTest::newRow("cancelled after its first slice") << true;
}

void KeepFilesTest::aLongLineIsSavedInSlicesBetweenEvents() {
    QFETCH(bool, cancel);
    TMainForm form(Ports({}));
    form.show();
    const std::string line(64 << 20, 'n');
    form.SerialIn->AppendLine(line);
    TempFolder folder;
    const std::string path = folder.File("long.txt");
    QSignalSpy finished(&form, &TMainForm::SaveFinished);
    form.SaveOutputTo(QString::fromStdString(path));
    auto* progress = form.findChild<QProgressDialog*>();
    QVERIFY(progress);
    std::set<int> steps; // the progress values seen between event-loop turns
    // Turns the event loop by hand instead of waiting for the signal, so that the progress can be
    // read between slices. Only SaveFinished ends the loop.
    while (finished.isEmpty()) {
        QCoreApplication::processEvents();
        // A set keeps each value once, so its size is the number of different steps seen, however
        // many turns passed without progress.
        if (finished.isEmpty()) steps.insert(progress->value());
        if (cancel && progress->value() > 0) progress->cancel();
    }
    QCOMPARE(finished.first().first().toBool(), !cancel);
    if (cancel) {
        // Neither the target nor a partly written file may remain in the folder, which was empty
        // before.
        QCOMPARE(std::distance(std::filesystem::directory_iterator(folder.path()), {}), 0);
    } else {
        // Half of the 16 slices are enough to pass, since several can fall between two looks at
        // the value.
        QVERIFY2(steps.size() >= 8, qPrintable(QString::number(steps.size()))); // 16 slices of 4 MiB
        QCOMPARE(ReadFile(path), line);
    }
}

// The same key is typed at either end of the text. At the start it changes what is being saved; at
// the end it only adds to it.
void KeepFilesTest::anEditOfTheSavedTextStopsTheSave_data() {
    QTest::addColumn<bool>("atTheStart");
    QTest::addColumn<bool>("saved");
    QTest::newRow("typing in the saved text stops it") << true << false;
    QTest::newRow("typing after it changes nothing saved") << false << true;
}

void KeepFilesTest::anEditOfTheSavedTextStopsTheSave() {
    QFETCH(bool, atTheStart);
    QFETCH(bool, saved);
    TMainForm form(Ports({}));
    form.show();
    form.SerialIn->AppendLine("first");
    form.SerialIn->AppendLine("last");
    form.SerialIn->SetCaret(atTheStart ? OutputPane::Pos{0, 0} : form.SerialIn->Store().End());
    TempFolder folder;
    const std::string path = folder.File("out.txt");
    test::ModalCatcher catcher;
    QSignalSpy finished(&form, &TMainForm::SaveFinished);
    form.SaveOutputTo(QString::fromStdString(path));
    // Typed directly after SaveOutputTo, with no event loop turn in between.
    QTest::keyClick(form.SerialIn, Qt::Key_X); // before the first slice is written
    QVERIFY(!finished.isEmpty() || finished.wait(20000));
    QCOMPARE(finished.first().first().toBool(), saved);
    if (saved) {
        // The pane now ends in "lastx", but the file holds the text as it was when the save began.
        QCOMPARE(ReadFile(path), std::string("first\nlast"));
    } else {
        // A stopped save leaves no file at all, and the user is told once.
        QVERIFY(!std::filesystem::exists(path));
        QTRY_COMPARE(catcher.boxes.size(), 1);
    }
}

void KeepFilesTest::theLogKeepsEveryByteAsItCame() {
    WindowOnPty w;
    TempFolder folder;
    const std::string path = folder.File("rx.log");
    // The log adds to a file that exists: this line must still be there, ahead of the received
    // bytes.
    WriteFile(path, "kept\n");
    AnswerFileDialog(QString::fromStdString(path));
    w.form.LogToFileAction->trigger();
    QVERIFY(w.form.LogToFileAction->isChecked());
    // Holds three LFs: after "23.5" and its CR, after "LF CR", and at the very end. The pane
    // therefore has three lines and an open fourth, which is the count waited for below.
    const std::string sent = "23.5\r\nlone CR\rLF CR\n\r" + AllByteValuesButLf() + "\n";
    w.device.Write(sent);
    // The pane drops CR and turns LF into line breaks: it is complete when its last line came.
    QTRY_COMPARE(w.form.SerialIn->LineCount(), std::size_t{4});
    // The same entry switches logging off, this time without asking for a file. What arrives later
    // must reach the pane but not the log.
    w.form.LogToFileAction->trigger();
    QVERIFY(!w.form.LogToFileAction->isChecked());
    w.device.Write("not logged\n");
    QTRY_COMPARE(w.form.SerialIn->LineCount(), std::size_t{5});
    QCOMPARE(ReadFile(path), "kept\n" + sent);
}

void KeepFilesTest::aLogThatCannotBeWrittenIsShownOnceAndReceptionGoesOn() {
    WindowOnPty w;
    test::ModalCatcher catcher;
    // /dev/full can be opened, but each write to it fails with "no space left". Starting the log
    // therefore succeeds, and the error comes with the first bytes.
    QVERIFY(w.form.StartReceiveLog(QStringLiteral("/dev/full")));
    w.device.Write("one\n");
    QTRY_COMPARE(catcher.boxes.size(), 1);
    QCOMPARE(catcher.boxes[0].text, QStringLiteral("Could not write the log file /dev/full: No space left on "
                                                   "device (error 28). Logging has stopped."));
    QVERIFY(!w.form.LogToFileAction->isChecked());
    w.device.Write("two\n");
    // "one", "two" and the open line behind them: reception goes on after the log has stopped.
    QTRY_COMPARE(w.form.SerialIn->LineCount(), std::size_t{3});
    QCOMPARE(w.form.SerialIn->Store().Line(1), std::string_view("two"));
    // Checked after a second line has come in, which must not bring up the message again.
    QCOMPARE(catcher.boxes.size(), 1);
}

// Builds the form and the device separately, because the options must be applied before the port
// is open. The log has to be running by the time the first byte can arrive.
void KeepFilesTest::theLogOptionLogsFromTheFirstByte() {
    test::Pty device;
    TMainForm form(Ports({}));
    TempFolder folder;
    const std::string path = folder.File("rx.log");
    CommandLineOptions options;
    options.port = QString::fromStdString(device.path());
    options.open = true;
    options.log = QString::fromStdString(path);
    ApplyStartOptions(form, options);
    form.show();
    // The device writes only once the port is connected and the entry is ticked.
    QTRY_VERIFY(form.ComPort1.Connected());
    QVERIFY(form.LogToFileAction->isChecked());
    device.Write("first\r\n");
    QTRY_COMPARE(form.SerialIn->LineCount(), std::size_t{2});
    // Ends the log before the file is read, so its content is final.
    form.StopReceiveLog();
    QCOMPARE(ReadFile(path), std::string("first\r\n"));
}

// Saving replaces the file: the log would go on into the file it replaced, and its bytes be lost.
void KeepFilesTest::savingOverTheLogFileIsRefused() {
    WindowOnPty w;
    TempFolder folder;
    const std::string path = folder.File("rx.log");
    QVERIFY(w.form.StartReceiveLog(QString::fromStdString(path)));
    w.device.Write("logged\n");
    QTRY_COMPARE(w.form.SerialIn->LineCount(), std::size_t{2});
    test::ModalCatcher catcher;
    QSignalSpy finished(&w.form, &TMainForm::SaveFinished);
    const std::string link = folder.File("other-name");
    // The target has another name and is a link, so comparing paths as text would not notice that
    // it is the log.
    std::filesystem::create_symlink(path, link); // by any name
    w.form.SaveOutputTo(QString::fromStdString(link));
    // The refusal comes at once, inside SaveOutputTo, so neither the signal nor the message is
    // waited for. The message names the path that was asked for, not the file the link leads to.
    QCOMPARE(finished.size(), 1);
    QCOMPARE(finished.first().first().toBool(), false);
    QCOMPARE(catcher.boxes.size(), 1);
    QCOMPARE(
        catcher.boxes[0].text,
        QString::fromStdString("Could not save " + link +
                               ": the log is writing to that file. Turn \"Log to file\u2026\" off first, or "
                               "choose another file."));
    w.form.StopReceiveLog();
    // The bytes logged before are all still there, so the refused save did not touch the file.
    QCOMPARE(ReadFile(path), std::string("logged\n"));
}

void KeepFilesTest::aLogThatCannotBeOpenedIsShownAndTheEntryStaysUnticked_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("reason");
    QTest::addColumn<QString>("hint");
    QTest::newRow("missing folder") << "gone/rx.log"
                                    << "No such file or directory (error 2)"
                                    << "";
    // Opening a FIFO for writing without waiting fails with ENXIO, number 6, while no process has
    // it open for reading. This case gets an extra hint, as the system's text alone does not say
    // what to do.
    QTest::newRow("a FIFO nobody reads")
        << "fifo"
        << "No such device or address (error 6)"
        << "Nothing is reading that FIFO: start the program that reads it, then log to it again.";
}

void KeepFilesTest::aLogThatCannotBeOpenedIsShownAndTheEntryStaysUnticked() {
    QFETCH(QString, name);
    QFETCH(QString, reason);
    QFETCH(QString, hint);
    TMainForm form(Ports({}));
    TempFolder folder;
    // The FIFO is made in both rows, though only the second opens it.
    QCOMPARE(::mkfifo(folder.File("fifo").c_str(), 0600), 0);
    const std::string path = folder.File(name.toStdString());
    test::ModalCatcher catcher;
    AnswerFileDialog(QString::fromStdString(path));
    // Triggering a checkable action ticks it first, so after the failure the form has to take the
    // tick away again.
    form.LogToFileAction->trigger();
    QVERIFY(!form.LogToFileAction->isChecked());
    QCOMPARE(catcher.boxes.size(), 1);
    QCOMPARE(catcher.boxes[0].text,
             QStringLiteral("Could not open the log file %1: %2").arg(QString::fromStdString(path), reason));
    QCOMPARE(catcher.boxes[0].informative, hint);
}

// Sends "one" and "two", then leaves "dra" in the line unsent. That draft is no part of the
// history, but Down has to bring it back after the newest sent line.
void KeepFilesTest::upAndDownWalkTheSentLines() {
    WindowOnPty w;
    for (const char* line : {"one", "two"}) {
        w.form.SerialOut->setText(QString::fromLatin1(line));
        w.form.Send_btn->click();
    }
    w.form.SerialOut->setText(QStringLiteral("dra"));
    // Up goes to older lines and stays on "one", the oldest. Down returns over "two" to the draft
    // and stays there, so neither end wraps around or clears the line.
    const struct {
        Qt::Key key;
        const char* shows;
    } steps[] = {{Qt::Key_Up, "two"},   {Qt::Key_Up, "one"},   {Qt::Key_Up, "one"},
                 {Qt::Key_Down, "two"}, {Qt::Key_Down, "dra"}, {Qt::Key_Down, "dra"}};
    for (const auto& step : steps) {
        QTest::keyClick(w.form.SerialOut, step.key);
        QCOMPARE(w.form.SerialOut->text(), QString::fromLatin1(step.shows));
    }
}

QTEST_MAIN(KeepFilesTest)
#include "keep_files_tests.moc"
