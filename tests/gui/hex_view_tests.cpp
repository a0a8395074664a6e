// SPDX-License-Identifier: GPL-3.0-or-later
// The hex view: the bytes as the device sent them (CRs put back), chosen in the pane's menu or
// on the command line and remembered; the caret by byte, copy, find and typing there.
#include "app/CharacterViews.h"
#include "app/CommandLine.h"
#include "app/StartOptions.h"
#include "find/FindBar.h"
#include "pane/HexRows.h"
#include "pane/OutputPane.h"
#include "prefs/Preferences.h"
#include "support/ByteValues.h"
#include "support/WindowOnPty.h"

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QTest>
#include <filesystem>

using namespace tamsel;
using test::WindowOnPty;
using View = CharacterViews::View;

namespace {

// Names the submenu in one place. The tests use the returned pointer at once, so a wrong text
// shows up as a crash rather than as a failed check.
QAction* MenuEntry(OutputPane& pane, const QString& text) {
    return test::MenuEntry(pane, QStringLiteral("Characters"), text);
}

// Writes on the device's side and runs the event loop until the pane has taken in as many bytes as
// were sent. It counts device bytes and not lines, because the text drops CRs and a line may stay
// open. A failed QTRY_COMPARE returns from this helper only; the calling test goes on.
void Receive(WindowOnPty& w, const std::string& bytes) {
    const std::uint64_t before = w.form.SerialIn->Device().Count();
    w.device.Write(bytes);
    QTRY_COMPARE(w.form.SerialIn->Device().Count(), before + bytes.size());
}

// The bytes the rows show, read back from their hex column.
std::string BytesOfRows(const std::string& rows) {
    std::string bytes;
    // The width of the offset column for a stream that starts at 0. It moves every later column,
    // so the cell positions are worked out from it.
    const std::size_t digits = hex_rows::OffsetDigits(0);
    for (std::size_t start = 0; start < rows.size();) {
        // The last row has no line break. find() then gives npos, the largest value, and min()
        // turns it into the end of the text.
        const std::size_t end = std::min(rows.find('\n', start), rows.size());
        const std::string row = rows.substr(start, end - start);
        for (std::size_t k = 0; k < hex_rows::kBytesPerRow; ++k) {
            // Rows are padded to their full width, so reading two characters stays inside the row
            // even where the row has no byte; such a cell is blank and is skipped.
            const std::string pair = row.substr(hex_rows::HexCell(digits, k), 2);
            // Base 16 gives 0 to 255, so "0d" becomes 13, and the cast makes it the char with that
            // bit pattern.
            if (pair != "  ") bytes += static_cast<char>(std::stoi(pair, nullptr, 16));
        }
        // Steps over the line break. After the last row this lies beyond the size, which ends the
        // loop.
        start = end + 1;
    }
    return bytes;
}

// Text padded with blanks to the printable column.
std::string ToPrintables(std::string text) {
    // The 8 is the number of offset digits used throughout these tests. resize() would also cut a
    // longer text, so pass only the offset and hex part.
    text.resize(hex_rows::PrintableCell(8, 0), ' ');
    return text;
}

// The number of rows comes from the bytes held at this moment, so call it again after more have
// arrived.
std::string AllRows(const OutputPane& pane) {
    return pane.HexRowsText(0, hex_rows::RowCount(pane.Device().Count()));
}

} // namespace

// The tests share one preferences file on disk, and init() makes each start like a first start.
class HexViewTest : public QObject {
    Q_OBJECT
private slots:
    // Qt Test calls init() before each test function and before each row of a table. Without it a
    // view chosen in one test would be remembered in the next one, which expects Latin-1 at the
    // start. A missing file is no error for remove().
    void init() { std::filesystem::remove(Preferences::DefaultPath()); }
    void theRowsAreTheDeviceBytesReceivedBeforeTheSwitch();
    void aRowShowsOffsetHexAndPrintables();
    void theViewIsRememberedAndTheCommandLineChoosesForThisRun();
    void theCaretMovesByByteAndCopyGivesTheRows();
    void typingIsRefused();
    void findMatchesHexBytesAcrossLineEnds();
    void eachRowBelongsToTheLineOfItsFirstByte();
    void theWindowsOwnLinesAreLeftOut();
    void theWindowsOwnLinesAddNoByte_data();
    void theWindowsOwnLinesAddNoByte();
    void aScreenReaderReadsTheRows();
};

void HexViewTest::theRowsAreTheDeviceBytesReceivedBeforeTheSwitch() {
    WindowOnPty w;
    OutputPane& pane = *w.form.SerialIn;
    // Mixes each kind of line end: CR LF, a CR within a line, a bare LF, several CRs before an LF
    // and a CR with no LF. A view rebuilt from the stored lines has to put each CR back in its
    // place.
    const std::string sent = test::AllByteValues() + "\r\n" + "a\rb\n\r\r\r\nend\r" + test::AllByteValues();
    Receive(w, sent.substr(0, 300));
    Receive(w, sent.substr(300));
    // Hex is chosen only now, so the rows have to come from bytes that were received in the text
    // view.
    MenuEntry(pane, QStringLiteral("Hex"))->trigger();
    QVERIFY(pane.Hex());
    QCOMPARE(w.form.Views().Current(), View::Hex);
    QCOMPARE(BytesOfRows(AllRows(pane)), sent);
    QCOMPARE(pane.Device().Read(0, sent.size()), sent);
    Receive(w, "more\r\n"); // and on as bytes come
    QCOMPARE(BytesOfRows(AllRows(pane)), sent + "more\r\n");
    QTRY_COMPARE(pane.HexCaret(), pane.Device().Count()); // following the end, at the next frame
    // The top row plus the rows that fit must be the total: with 40 rows and room for 25 the top
    // one is row 15.
    QCOMPARE(pane.HexTopRow() +
                 static_cast<std::uint64_t>(pane.viewport()->height() / pane.CellRect({0, 0}).height()),
             hex_rows::RowCount(pane.Device().Count())); // the last row at the bottom
    // Scroll Lock holds the view; pressed again it follows from the end.
    pane.setFocus();
    // Ctrl+Home moves the caret to byte 0 and holds the view, so the byte received next must not
    // pull the caret along.
    QTest::keyClick(&pane, Qt::Key_Home, Qt::ControlModifier);
    QVERIFY(pane.FollowHeld());
    Receive(w, "x");
    QCOMPARE(pane.HexCaret(), 0u);
    pane.ReturnToEnd();
    QCOMPARE(pane.HexCaret(), pane.Device().Count());
    QVERIFY(!pane.FollowHeld());
}

void HexViewTest::aRowShowsOffsetHexAndPrintables() {
    WindowOnPty w;
    OutputPane& pane = *w.form.SerialIn;
    MenuEntry(pane, QStringLiteral("Hex"))->trigger();
    Receive(w, "Hell\r\n0123456789abcdefXY");
    // "Hell", CR, LF and the ten digits are 16 bytes and fill the first row; the next row
    // therefore starts at offset 0x10. CR and LF appear as dots in the printable column, and the
    // short last row is filled up with blanks in both columns.
    QCOMPARE(pane.HexRowsText(0, 2),
             "00000000  48 65 6c 6c 0d 0a 30 31 32 33 34 35 36 37 38 39  Hell..0123456789\n" +
                 ToPrintables("00000010  61 62 63 64 65 66 58 59") + "abcdefXY        ");
}

// The blocks close one window before the next starts, so a choice can pass between them only
// through the preferences file.
void HexViewTest::theViewIsRememberedAndTheCommandLineChoosesForThisRun() {
    {
        WindowOnPty w;
        QCOMPARE(w.form.Views().Current(), View::Latin1); // a first start
        MenuEntry(*w.form.SerialIn, QStringLiteral("Hex"))->trigger();
        // Colours have no use on hex rows, so the entry is greyed while Hex is chosen.
        QVERIFY(!MenuEntry(*w.form.SerialIn, QStringLiteral("Colours"))->isEnabled());
    }
    {
        WindowOnPty w;
        QCOMPARE(w.form.Views().Current(), View::Hex);
        QVERIFY(w.form.SerialIn->Hex());
        // Now Latin-1 is the remembered view, which is what the last window has to come up with.
        MenuEntry(*w.form.SerialIn, QStringLiteral("Latin-1 (one character per byte)"))->trigger();
        QVERIFY(!w.form.SerialIn->Hex());
    }
    WindowOnPty w;
    const CommandLineResult command =
        ParseCommandLine({QStringLiteral("tamsel"), QStringLiteral("--view"), QStringLiteral("hex")});
    QVERIFY(!command.IsError());
    ApplyStartOptions(w.form, command.options);
    QVERIFY(w.form.SerialIn->Hex());
    // Opened while the window with the command line's view still exists, so that view must not
    // have been written even for the time of the run.
    WindowOnPty next;
    QCOMPARE(next.form.Views().Current(), View::Latin1); // the command line's view is not kept
}

// 22 bytes: "ab", CR, LF and 18 more, which makes one full row of 16 and a second of 6.
void HexViewTest::theCaretMovesByByteAndCopyGivesTheRows() {
    WindowOnPty w;
    OutputPane& pane = *w.form.SerialIn;
    MenuEntry(pane, QStringLiteral("Hex"))->trigger();
    Receive(w, "ab\r\n0123456789abcdefgh");
    pane.setFocus();
    QTest::keyClick(&pane, Qt::Key_Home, Qt::ControlModifier);
    QCOMPARE(pane.HexCaret(), 0u);
    QTest::keyClick(&pane, Qt::Key_Right);
    QTest::keyClick(&pane, Qt::Key_Right, Qt::ShiftModifier);
    QTest::keyClick(&pane, Qt::Key_Right, Qt::ShiftModifier);
    // First byte and one past the last: Right moves to 1, and two steps with Shift go on to 3,
    // which selects bytes 1 and 2.
    QCOMPARE(pane.HexSelection(), (std::pair<std::uint64_t, std::uint64_t>{1, 3}));
    QTest::keyClick(&pane, Qt::Key_Down, Qt::ShiftModifier);
    // Down is one row of 16 bytes, from 3 to 19.
    QCOMPARE(pane.HexCaret(), 19u);
    QTest::keyClick(&pane, Qt::Key_C, Qt::ControlModifier);
    // Bytes 1 to 18 are copied in the layout of the rows. Byte 0 is not selected, so it is blank
    // in both columns, and the offset remains that of the row. The last row ends with its last
    // character, without the blanks HexRowsText adds.
    const std::string copied =
        "00000000     62 0d 0a 30 31 32 33 34 35 36 37 38 39 61 62   b..0123456789ab\n" +
        ToPrintables("00000010  63 64 65") + "cde";
    QCOMPARE(QApplication::clipboard()->text().toStdString(), copied);
    QTest::keyClick(&pane, Qt::Key_End, Qt::ControlModifier);
    QCOMPARE(pane.HexCaret(), pane.Device().Count());
    QVERIFY(!pane.FollowHeld());
    // A click puts the caret on the byte under it, in the hex column and in the printable one.
    const QRect cell = pane.CellRect({0, 0});
    const int x0 = cell.left(), width = cell.width();
    const int y = cell.top() + cell.height() / 2;
    // The column times the cell width gives the cell's left edge, and one pixel more puts the
    // click safely inside it.
    QTest::mouseClick(pane.viewport(), Qt::LeftButton, {},
                      QPoint(x0 + static_cast<int>(hex_rows::HexCell(8, 5)) * width + 1, y));
    QCOMPARE(pane.HexCaret(), 5u);
    QTest::mouseClick(pane.viewport(), Qt::LeftButton, {},
                      QPoint(x0 + static_cast<int>(hex_rows::PrintableCell(8, 7)) * width + 1, y));
    QCOMPARE(pane.HexCaret(), 7u);
    QVERIFY(pane.FollowHeld());
}

// Typed keys, Return, Backspace and a paste are all tried, and then both records are checked: the
// stored text, where the CR is dropped, and the device's bytes, where it is kept.
void HexViewTest::typingIsRefused() {
    WindowOnPty w;
    OutputPane& pane = *w.form.SerialIn;
    Receive(w, "ab\r\n");
    MenuEntry(pane, QStringLiteral("Hex"))->trigger();
    pane.setFocus();
    QTest::keyClicks(&pane, "xy");
    QTest::keyClick(&pane, Qt::Key_Return);
    QTest::keyClick(&pane, Qt::Key_Backspace);
    QApplication::clipboard()->setText(QStringLiteral("pasted"));
    QTest::keyClick(&pane, Qt::Key_V, Qt::ControlModifier);
    QCOMPARE(pane.Store().Text({}, pane.Store().End()), std::string("ab\n"));
    // Asks for more than there is; Read gives the bytes it has.
    QCOMPARE(pane.Device().Read(0, 100), std::string("ab\r\n"));
}

// The offsets are a 0, b 1, CR 2, LF 3, c 4, d 5, CR 6, LF 7. The first search for CR LF therefore
// gives 2 to 4 and the next one 6 to 8.
void HexViewTest::findMatchesHexBytesAcrossLineEnds() {
    WindowOnPty w;
    OutputPane& pane = *w.form.SerialIn;
    Receive(w, "ab\r\ncd\r\n");
    MenuEntry(pane, QStringLiteral("Hex"))->trigger();
    auto* field = pane.findChild<FindBar*>()->findChild<QLineEdit*>();
    QTest::keyClick(&pane, Qt::Key_F, Qt::ControlModifier);
    field->setText(QStringLiteral("0d 0a"));
    QTest::keyClick(field, Qt::Key_Return); // from the end: wraps to the top
    QCOMPARE(pane.HexSelection(), (std::pair<std::uint64_t, std::uint64_t>{2, 4}));
    QCOMPARE(pane.HexFound(), (std::optional<std::pair<std::uint64_t, std::uint64_t>>{{2, 4}}));
    QTest::keyClick(field, Qt::Key_F3);
    QCOMPARE(pane.HexSelection(), (std::pair<std::uint64_t, std::uint64_t>{6, 8}));
    // Written without a blank between the bytes, which is accepted too. Going back from 6, LF and
    // c are found at 3 and 4.
    field->setText(QStringLiteral("0a63")); // the LF and the next line's first byte
    QTest::keyClick(field, Qt::Key_F3, Qt::ShiftModifier);
    QCOMPARE(pane.HexSelection(), (std::pair<std::uint64_t, std::uint64_t>{3, 5}));
    pane.SetHexSelection(1, 4);
    QTest::keyClick(&pane, Qt::Key_F, Qt::ControlModifier); // offers the selected bytes
    QCOMPARE(field->text(), QStringLiteral("62 0d 0a"));
    // The last byte has only one digit, so no search is possible and the bar says what to type.
    field->setText(QStringLiteral("0d 0"));
    QTest::keyClick(field, Qt::Key_Return);
    QCOMPARE(pane.findChild<FindBar*>()->Status(), QStringLiteral("Type the bytes in hex, as 0d 0a"));
}

void HexViewTest::eachRowBelongsToTheLineOfItsFirstByte() {
    WindowOnPty w;
    OutputPane& pane = *w.form.SerialIn;
    MenuEntry(pane, QStringLiteral("Hex"))->trigger();
    Receive(w, std::string(30, 'a') + "\r\n"); // line 0: bytes 0-31
    Receive(w, "b\r\n");                       // line 1: bytes 32-34
    Receive(w, std::string(20, 'c'));          // line 2: bytes 35-54
    QCOMPARE(pane.HexRowLine(0), 0u);
    QCOMPARE(pane.HexRowLine(1), 0u);
    QCOMPARE(pane.HexRowLine(2), 1u);
    QCOMPARE(pane.HexRowLine(3), 2u);
}

void HexViewTest::theWindowsOwnLinesAreLeftOut() {
    WindowOnPty w;
    OutputPane& pane = *w.form.SerialIn;
    Receive(w, "a\r\n");
    // Puts the window's own text between two received lines; the device's bytes must join up as if
    // it were not there.
    pane.AppendOwnLines("sent: hello");
    Receive(w, "b\r\n");
    QCOMPARE(pane.Device().Read(0, 100), std::string("a\r\nb\r\n"));
}

// Own lines in the middle of a device's line or after its CRs: the device's bytes stay
// exactly as sent, the LF that ends the cut line and the CRs before the own lines included.
void HexViewTest::theWindowsOwnLinesAddNoByte_data() {
    // "before" arrives ahead of the window's own lines and "after" behind them. Together they are
    // what the device sent, and the rows differ in the place where that stream is cut.
    QTest::addColumn<QByteArray>("before");
    QTest::addColumn<QByteArray>("after");
    QTest::newRow("after a whole line") << QByteArray("a\r\n") << QByteArray("b\r\n");
    QTest::newRow("on an empty pane") << QByteArray() << QByteArray("b\r\n");
    QTest::newRow("in a prompt") << QByteArray("prompt> ") << QByteArray("ok\r\n");
    // The hardest cut: the CR has to wait for an LF that comes only after the own lines, and the
    // two must still read back side by side.
    QTest::newRow("between CR and LF") << QByteArray("a\r") << QByteArray("\nb");
    QTest::newRow("after LF CR") << QByteArray("a\n\r") << QByteArray("b\n\r");
    QTest::newRow("after lone CRs") << QByteArray("\r\r") << QByteArray("x\r\n");
    QTest::newRow("after text and CRs") << QByteArray("a\rb\r") << QByteArray("\r\nc");
}

void HexViewTest::theWindowsOwnLinesAddNoByte() {
    QFETCH(QByteArray, before);
    QFETCH(QByteArray, after);
    // A pane without window or device is enough here: AssembleReceived takes the bytes directly,
    // so nothing has to be waited for.
    OutputPane pane;
    pane.AssembleReceived(before.toStdString());
    pane.AppendOwnLines("sent: hello");
    pane.AssembleReceived(after.toStdString());
    // Own lines once more at the very end, where the device's last line may be open or end in CRs.
    pane.AppendOwnLines("gap\n");
    const std::string sent = (before + after).toStdString();
    QCOMPARE(pane.Device().Count(), sent.size());
    // Reads from each offset, because a read may start between a CR and its LF as well as at a
    // line's start. The last one, at sent.size(), must give an empty string.
    for (std::size_t at = 0; at <= sent.size(); ++at)
        QCOMPARE(pane.Device().Read(at, 100), sent.substr(at));
    pane.SetHex(true);
    QCOMPARE(BytesOfRows(AllRows(pane)), sent);
}

void HexViewTest::aScreenReaderReadsTheRows() {
    WindowOnPty w;
    OutputPane& pane = *w.form.SerialIn;
    MenuEntry(pane, QStringLiteral("Hex"))->trigger();
    Receive(w, "Hell\r\n0123456789abcdefXY");
    QAccessibleTextInterface* text = QAccessible::queryAccessibleInterface(&pane)->textInterface();
    const std::string rows = pane.HexRowsText(0, 2);
    // Rows are plain ASCII, so one character is one byte of the rows' text; the line break between
    // the two rows is counted as well.
    QCOMPARE(text->characterCount(), static_cast<int>(rows.size()));
    QCOMPARE(text->text(0, text->characterCount()).toStdString(), rows);
    int from = 0, to = 0;
    // One row and its line break, which makes it the offset at which the second row starts.
    const int width = static_cast<int>(hex_rows::RowWidth(8)) + 1;
    // Three characters into the second row, the line is the whole of that row. It is the last one,
    // so it runs to the end of the text.
    QCOMPARE(text->textAtOffset(width + 3, QAccessible::LineBoundary, &from, &to).toStdString(),
             rows.substr(width));
    QCOMPARE(from, width);
    // A word is one byte's pair of digits. Byte 4 follows the four letters of "Hell" and is the
    // CR.
    QCOMPARE(text->textAtOffset(hex_rows::HexCell(8, 4), QAccessible::WordBoundary, &from, &to),
             QStringLiteral("0d"));
    text->setSelection(0, hex_rows::HexCell(8, 2), width + hex_rows::HexCell(8, 1));
    // Character offsets are turned into bytes: the start is byte 2 of the first row, the end byte
    // 1 of the second, 16 + 1 = 17, which is not selected itself.
    QCOMPARE(pane.HexSelection(), (std::pair<std::uint64_t, std::uint64_t>{2, 17}));
    QCOMPARE(text->cursorPosition(), width + static_cast<int>(hex_rows::HexCell(8, 1)));
    QAccessible::queryAccessibleInterface(&pane)->editableTextInterface()->insertText(0, QStringLiteral("x"));
    QCOMPARE(pane.Store().Text({}, pane.Store().End()), std::string("Hell\n0123456789abcdefXY")); // read-only
}

QTEST_MAIN(HexViewTest)
#include "hex_view_tests.moc"
