// SPDX-License-Identifier: GPL-3.0-or-later
// The output pane as a user meets it: editing, selection and copy, wrapping, control bytes.
#include "ModalCatcher.h"
#include "app/TamselMain.h"
#include "pane/CellPainter.h"
#include "pane/ClipboardText.h"
#include "pane/OutputPane.h"
#include "support/FillStore.h"
#include "support/PortList.h"
#include "support/Pty.h"

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QWheelEvent>

using namespace tamsel;
using Pos = OutputPane::Pos;
// The macro makes Pos storable in a QVariant. The data tables need that for their Pos columns, and
// so does QSignalSpy, whose recorded signal arguments are read back with value<Pos>(). It has to
// stand at global scope, outside any namespace.
Q_DECLARE_METATYPE(Pos)

namespace {

// Copies the bytes of each line into strings of its own, so a list taken before an edit can still
// be compared after the store has changed. Nothing is decoded: a stored 0xE9 shows up as the
// single byte "\xe9".
std::vector<std::string> Lines(const OutputPane& pane) {
    std::vector<std::string> lines;
    for (std::size_t i = 0; i < pane.LineCount(); ++i)
        lines.emplace_back(pane.Store().Line(i));
    return lines;
}

// A shown pane, focused, of a known size.
struct ShownPane {
    OutputPane pane;
    ShownPane() {
        // Only the pixel size is fixed. How many columns fit still depends on the font, so tests
        // about wrapping ask Columns() instead of assuming a number.
        pane.resize(400, 200);
        pane.show();
        // The wait comes before setFocus() because a widget gets the keyboard focus only once its
        // window is active.
        QVERIFY(QTest::qWaitForWindowActive(&pane));
        pane.setFocus();
    }
};

// Opens the pane's context menu and returns its entries' texts ("" for a separator);
// triggers the entry `choose` if given. `told` gets what assistive technology reads for each.
QStringList ContextMenuTexts(OutputPane& pane, const QString& choose = {}, QStringList* told = nullptr) {
    // The texts are returned as soon as sendEvent() comes back, so the menu has to run its own
    // event loop inside the pane's handler. The timer fires within that loop, reads the menu and
    // closes it, which lets the handler return. That is why polling starts before the event is
    // sent.
    QStringList texts;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        // With no menu up yet this tick does nothing, and the next one looks again.
        if (!menu) return;
        // The accessible entries are read while the menu is still open, one for each child in the
        // menu's order. An entry without a valid interface is noted as "(nothing)", so it fails a
        // comparison instead of shortening the list.
        if (told) {
            QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(menu);
            for (int i = 0; iface && i < iface->childCount(); ++i) {
                QAccessibleInterface* entry = iface->child(i);
                *told << (entry && entry->isValid() ? entry->text(QAccessible::Name)
                                                    : QStringLiteral("(nothing)"));
            }
        }
        // The chosen action is only remembered in the loop and triggered after close(), so
        // whatever it does to the pane happens when the menu has been told to go and all the texts
        // are collected.
        QAction* chosen = nullptr;
        for (QAction* a : menu->actions()) {
            texts << (a->isSeparator() ? QString() : a->text());
            if (!choose.isEmpty() && a->text() == choose) chosen = a;
        }
        menu->close();
        if (chosen) chosen->trigger();
    });
    poll.start(5);
    QContextMenuEvent event(QContextMenuEvent::Keyboard, QPoint(5, 5), pane.mapToGlobal(QPoint(5, 5)));
    QApplication::sendEvent(pane.viewport(), &event);
    return texts;
}

} // namespace

// Qt Test runs each private slot as a test, in the order declared here. A slot ending in _data is
// not a test: it fills the table for the slot of the same name, which then runs once for each row.
// The class has no data members, since every test builds its own pane, store or form; the
// application's clipboard is what carries over between tests, so tests that paste fill it first.
class OutputPaneTest : public QObject {
    Q_OBJECT
private slots:
    void typingEnterBackspaceAndDeleteEditLines();
    void userEditTellsWhatTheUserChanged_data();
    void userEditTellsWhatTheUserChanged();
    void receivedTextAndClearAreNoUserEdits();
    void contextMenuEndsWithTheActionsAddedToThePane();
    void theMenuFromTheKeyboardOpensAtTheCaret_data();
    void theMenuFromTheKeyboardOpensAtTheCaret();
    void keyboardSelectionCopiesAcrossLines();
    void mouseDragSelectsAndPasteReplacesTheSelection();
    void selectAllCopiesEverything();
    void copiedBytesBecomeUtf8_data();
    void copiedBytesBecomeUtf8();
    void aBigSelectionIsEncodedInPartsTheSame();
    void copyHandsTheClipboardOneUtf8Buffer();
    void longLinesWrapAtThePaneWidth();
    void controlBytesAreDrawnAsHexBoxesAndStoredUnchanged();
    void everyByteOfAWrappedRowIsDrawnInsideTheView();
    void relayoutKeepsTheFirstVisibleCharacterInView();
    void receivedLinesMoveTheCaretAndScrollToTheEnd();
    void clearEmptiesThePane();
    void followOffHoldsTheViewWhileLinesArrive();
    void wheelStepsAddUpToRows_data();
    void wheelStepsAddUpToRows();
    void theScrollBarShowsWhatAFullRepaintWould();
    void enterThenBackspaceOnAnEmptyPane();
    void anEditWithoutMemoryIsRefusedAndReported_data();
    void anEditWithoutMemoryIsRefusedAndReported();
    void receivingWithoutMemoryStopsReceptionWithOneReport();
    void theEditLineMovesAheadToWhereTheUserPutTheCaret_data();
    void theEditLineMovesAheadToWhereTheUserPutTheCaret();
    void caretMovedIsSentOnceWithTheWholeSelection_data();
    void caretMovedIsSentOnceWithTheWholeSelection();
    void aDoubleClickedWordThatEndsARowKeepsTheCaretOnItsRow();
};

// Home puts the caret at {1, 0}, where Backspace removes the line break: "abc" and "de" become
// "abcde" with the caret at the old seam, {0, 3}. Delete then takes the byte after the caret, the
// "d", which leaves "abce".
void OutputPaneTest::typingEnterBackspaceAndDeleteEditLines() {
    ShownPane s;
    QTest::keyClicks(&s.pane, "abc");
    QTest::keyClick(&s.pane, Qt::Key_Return);
    QTest::keyClicks(&s.pane, "de");
    QCOMPARE(Lines(s.pane), (std::vector<std::string>{"abc", "de"}));
    QTest::keyClick(&s.pane, Qt::Key_Home);
    QTest::keyClick(&s.pane, Qt::Key_Backspace); // joins with the line above
    QCOMPARE(Lines(s.pane), std::vector<std::string>{"abcde"});
    QCOMPARE(s.pane.Caret(), (Pos{0, 3}));
    QTest::keyClick(&s.pane, Qt::Key_Delete);
    QCOMPARE(Lines(s.pane), std::vector<std::string>{"abce"});
    QTest::keyClick(&s.pane, Qt::Key_End);
    QTest::keyClick(&s.pane, Qt::Key_Delete); // at the very end: nothing to delete
    // The event is built by hand so that its text is exactly U+00E9. The pane must store it as the
    // one Latin-1 byte 0xE9, not as the two bytes of its UTF-8 form.
    QKeyEvent eAcute(QEvent::KeyPress, Qt::Key_Eacute, Qt::NoModifier, QString(QChar(0xE9)));
    QApplication::sendEvent(&s.pane, &eAcute);
    QCOMPARE(Lines(s.pane), std::vector<std::string>{"abce\xe9"});
    QTest::keyClick(&s.pane, Qt::Key_Tab); // Tab moves the focus, as in the window
    QCOMPARE(Lines(s.pane), std::vector<std::string>{"abce\xe9"});
}

// The three expected positions describe an edit as a replacement: the old text from "from" to
// "removedTo" is gone, and the new text from "from" to "insertedTo" stands in its place. Where
// "removedTo" equals "from", nothing was removed; where "insertedTo" equals it, nothing was
// inserted.
void OutputPaneTest::userEditTellsWhatTheUserChanged_data() {
    QTest::addColumn<Pos>("anchor");
    QTest::addColumn<Pos>("caret");
    QTest::addColumn<int>("key");
    QTest::addColumn<Pos>("from");
    QTest::addColumn<Pos>("removedTo");
    QTest::addColumn<Pos>("insertedTo");
    QTest::addColumn<QString>("text");
    // On the lines "ab" and "cd".
    QTest::newRow("typed key") << Pos{0, 1} << Pos{0, 1} << int(Qt::Key_X) << Pos{0, 1} << Pos{0, 1}
                               << Pos{0, 2} << "axb\ncd";
    QTest::newRow("enter") << Pos{0, 1} << Pos{0, 1} << int(Qt::Key_Return) << Pos{0, 1} << Pos{0, 1}
                           << Pos{1, 0} << "a\nb\ncd";
    QTest::newRow("backspace joins lines")
        << Pos{1, 0} << Pos{1, 0} << int(Qt::Key_Backspace) << Pos{0, 2} << Pos{1, 0} << Pos{0, 2} << "abcd";
    QTest::newRow("delete joins lines")
        << Pos{0, 2} << Pos{0, 2} << int(Qt::Key_Delete) << Pos{0, 2} << Pos{1, 0} << Pos{0, 2} << "abcd";
    // The anchor lies after the caret here, yet "from" must be the earlier of the two. The
    // selection from {0, 1} to {1, 1} covers "b", the line break and "c"; an "x" in their place
    // gives "axd".
    QTest::newRow("typing over a selection")
        << Pos{1, 1} << Pos{0, 1} << int(Qt::Key_X) << Pos{0, 1} << Pos{1, 1} << Pos{0, 2} << "axd";
}

void OutputPaneTest::userEditTellsWhatTheUserChanged() {
    QFETCH(Pos, anchor);
    QFETCH(Pos, caret);
    QFETCH(int, key);
    ShownPane s;
    s.pane.AppendLine("ab");
    s.pane.AppendLine("cd");
    s.pane.SetSelection(anchor, caret);
    QSignalSpy edits(&s.pane, &OutputPane::UserEdit);
    QTest::keyClick(&s.pane, static_cast<Qt::Key>(key));
    // One key gives one signal, even when it both removes the selection and inserts a character. A
    // listener can therefore apply each signal as a complete change.
    QCOMPARE(edits.count(), 1);
    QTEST(edits[0][0].value<Pos>(), "from");
    QTEST(edits[0][1].value<Pos>(), "removedTo");
    QTEST(edits[0][2].value<Pos>(), "insertedTo");
    QTEST(s.pane.toPlainText(), "text");
}

// UserEdit is kept for what the user does. Text from the port must not send it, and emptying the
// pane is told through Cleared instead, exactly once.
void OutputPaneTest::receivedTextAndClearAreNoUserEdits() {
    ShownPane s;
    QSignalSpy edits(&s.pane, &OutputPane::UserEdit), cleared(&s.pane, &OutputPane::Cleared);
    s.pane.AssembleReceived("one\ntwo");
    QCOMPARE(edits.count(), 0);
    QCOMPARE(cleared.count(), 0);
    s.pane.Clear();
    QCOMPARE(edits.count(), 0);
    QCOMPARE(cleared.count(), 1);
}

void OutputPaneTest::contextMenuEndsWithTheActionsAddedToThePane() {
    ShownPane s;
    // The pane's own entries are taken as the baseline before anything is added, so apart from
    // "Copy" this test does not depend on what they are.
    const QStringList own = ContextMenuTexts(s.pane);
    QVERIFY(own.contains(QStringLiteral("Copy")));
    // Declared after the pane, so it is destroyed first; a QAction takes itself off its widgets
    // when it goes.
    QAction extra(QStringLiteral("Extra entry"));
    s.pane.addAction(&extra);
    const QStringList expected = own + QStringList{QString(), QStringLiteral("Extra entry")};
    // Every time it opens, assistive technology reads each entry, the added ones too.
    for (int opening = 0; opening < 3; ++opening) {
        QStringList told;
        QCOMPARE(ContextMenuTexts(s.pane, {}, &told), expected);
        QCOMPARE(told, expected);
    }
}

void OutputPaneTest::theMenuFromTheKeyboardOpensAtTheCaret_data() {
    QTest::addColumn<bool>("shiftF10"); // else the Menu key, told with the pointer far away
    QTest::newRow("Shift+F10") << true;
    QTest::newRow("Menu key") << false;
}

// Both ways must open the menu at the centre of the caret's cell. Shift+F10 reaches the pane as an
// ordinary key press, while the Menu key arrives as a context menu event that carries the
// pointer's position. The pointer is put in the far corner, so a menu that followed it would fail
// the comparison.
void OutputPaneTest::theMenuFromTheKeyboardOpensAtTheCaret() {
    QFETCH(bool, shiftF10);
    ShownPane s;
    test::Fill(s.pane, {"first line", "second", "third"});
    s.pane.SetCaret({1, 4});
    QPoint menuAt;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (QWidget* menu = QApplication::activePopupWidget()) {
            // The position is read before close(), which ends the menu's loop and lets the key or
            // event call below return.
            menuAt = menu->pos();
            menu->close();
        }
    });
    poll.start(5);
    if (shiftF10) {
        QTest::keyClick(&s.pane, Qt::Key_F10, Qt::ShiftModifier);
    } else {
        const QPoint pointer = s.pane.viewport()->rect().bottomRight();
        QContextMenuEvent menuKey(QContextMenuEvent::Keyboard, pointer,
                                  s.pane.viewport()->mapToGlobal(pointer));
        QApplication::sendEvent(s.pane.viewport(), &menuKey);
    }
    QCOMPARE(menuAt, s.pane.viewport()->mapToGlobal(s.pane.CellRect({1, 4}).center()));
    QCOMPARE(Lines(s.pane), (std::vector<std::string>{"first line", "second", "third"})); // no key typed
}

// The anchor stays at {0, 6}, before "line". The first Down goes to {1, 6}, the end of "second";
// the next wants column 6 again, but "third" has five bytes, so the caret stops at {2, 5}. Left
// takes it to {2, 4}, which leaves out the final "d".
void OutputPaneTest::keyboardSelectionCopiesAcrossLines() {
    ShownPane s;
    test::Fill(s.pane, {"first line", "second", "third"});
    s.pane.SetCaret({0, 6});
    QTest::keyClick(&s.pane, Qt::Key_Down, Qt::ShiftModifier);
    QTest::keyClick(&s.pane, Qt::Key_Down, Qt::ShiftModifier);
    QTest::keyClick(&s.pane, Qt::Key_Left, Qt::ShiftModifier);
    QCOMPARE(s.pane.SelectedBytes(), std::string("line\nsecond\nthir"));
    QTest::keyClick(&s.pane, Qt::Key_C, Qt::ControlModifier);
    QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("line\nsecond\nthir"));
    QTest::keyClick(&s.pane, Qt::Key_X, Qt::ControlModifier);
    QCOMPARE(Lines(s.pane), std::vector<std::string>{"first d"});
}

void OutputPaneTest::mouseDragSelectsAndPasteReplacesTheSelection() {
    ShownPane s;
    test::Fill(s.pane, {"alpha", "beta", "gamma"});
    s.pane.SetCaret({0, 0}); // top of the text in view
    // Gives a point one pixel inside the cell's left edge, so that a press or move there means the
    // boundary before that column and not the one after it.
    auto at = [&](std::size_t col, std::size_t line) {
        const QRect cell = s.pane.CellRect({line, col});
        return QPoint(cell.left() + 1, cell.center().y());
    };
    QTest::mousePress(s.pane.viewport(), Qt::LeftButton, {}, at(2, 0));
    // The move event is built by hand because it has to say that the left button is held; that is
    // what makes it a drag.
    QMouseEvent move(QEvent::MouseMove, at(3, 2), s.pane.viewport()->mapToGlobal(at(3, 2)), Qt::NoButton,
                     Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(s.pane.viewport(), &move);
    QTest::mouseRelease(s.pane.viewport(), Qt::LeftButton, {}, at(3, 2));
    QCOMPARE(s.pane.SelectedBytes(), std::string("pha\nbeta\ngam"));

    // A Windows line ending must paste as one line break. The selection runs from {0, 2} to {2,
    // 3}, so "al" stays before the "X" and "ma" stays after the "Y".
    QApplication::clipboard()->setText(QStringLiteral("X\r\nY"));
    QTest::keyClick(&s.pane, Qt::Key_V, Qt::ControlModifier);
    QCOMPARE(Lines(s.pane), (std::vector<std::string>{"alX", "Yma"}));
}

void OutputPaneTest::selectAllCopiesEverything() {
    ShownPane s;
    // The line endings are mixed on purpose: "\r\n" and "\n" each end a line, and the copied text
    // has a plain "\n" for both. The control byte 0x01 is neither dropped nor replaced.
    s.pane.AssembleReceived(std::string("one\r\ntwo\n\x01three", 15));
    QTest::keyClick(&s.pane, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(&s.pane, Qt::Key_C, Qt::ControlModifier);
    QCOMPARE(QApplication::clipboard()->text(), QString::fromLatin1("one\ntwo\n\x01three"));
}

void OutputPaneTest::copiedBytesBecomeUtf8_data() {
    QTest::addColumn<Pos>("from");
    QTest::addColumn<Pos>("to");
    QTest::addColumn<QByteArray>("utf8");
    // On the lines "plain ascii text, long" / "caf\xe9 \x01" / "" / "\xff...\x80".
    QTest::newRow("ascii, eight at a time")
        << Pos{0, 0} << Pos{0, 22} << QByteArray("plain ascii text, long");
    QTest::newRow("inside a line") << Pos{0, 6} << Pos{0, 11} << QByteArray("ascii");
    QTest::newRow("latin-1 and a control byte") << Pos{1, 0} << Pos{1, 6} << QByteArray("caf\xc3\xa9 \x01");
    // Columns 18 to 22 of the first line are "long". The empty third line adds nothing but its own
    // break, hence the two newlines in a row before the first byte of the last line.
    QTest::newRow("across lines, an empty one")
        << Pos{0, 18} << Pos{3, 1} << QByteArray("long\ncaf\xc3\xa9 \x01\n\n\xc3\xbf");
    // The bytes are written in octal because a hex escape has no length limit: in "\xffabc" the
    // letters would be read as further digits. Each byte from 0x80 up takes two bytes in UTF-8, so
    // 0xFF becomes C3 BF and 0x80 becomes C2 80.
    QTest::newRow("high bytes after eight ascii")
        << Pos{3, 0} << Pos{3, 11} << QByteArray("\303\277abcdefghi\302\200");
    QTest::newRow("nothing") << Pos{1, 2} << Pos{1, 2} << QByteArray();
}

void OutputPaneTest::copiedBytesBecomeUtf8() {
    QFETCH(Pos, from);
    QFETCH(Pos, to);
    LineStore store;
    test::Fill(store, {"plain ascii text, long", "caf\xe9 \x01", "", "\377abcdefghi\200"});
    QTEST(Utf8Between(store, from, to), "utf8");
}

void OutputPaneTest::aBigSelectionIsEncodedInPartsTheSame() {
    // Enough for the parts to run side by side; their seams fall at varied places.
    LineStore store;
    // Every seventh line is empty and the others are 20 to 42 bytes long. Their fill byte runs
    // from 0x5A up to 0xFF and then wraps to 0x00 through 0x21, so stretches that keep their
    // length in UTF-8 alternate with stretches that double.
    for (int i = 0; i < 900'000; ++i) // about 25 MB
        store.AppendLine(i % 7 == 0 ? std::string()
                                    : std::string(static_cast<std::size_t>(20 + i % 23),
                                                  static_cast<char>(0x5A + i % 200)));
    const Pos from{3, 5}, to{store.LineCount() - 2, 4};
    const std::string bytes = store.Text(from, to);
    // The expected text is made in one piece by Qt's own conversion from Latin-1, which shares no
    // code with the encoder under test. Both ends of the range lie inside lines, so the first and
    // last parts are cut mid-line too.
    const QByteArray expected =
        QString::fromLatin1(bytes.data(), static_cast<qsizetype>(bytes.size())).toUtf8();
    QVERIFY(Utf8Between(store, from, to) == expected);
}

void OutputPaneTest::copyHandsTheClipboardOneUtf8Buffer() {
    ShownPane s;
    s.pane.AppendLine("caf\xe9");
    s.pane.AppendLine("\xff!");
    s.pane.SelectAll();
    s.pane.Copy();
    const QMimeData* mime = QApplication::clipboard()->mimeData();
    QVERIFY(mime);
    const QByteArray utf8("caf\xc3\xa9\n\xc3\xbf!");
    // Both formats must hold the same UTF-8 bytes, whichever one another program asks for.
    QCOMPARE(mime->data(QStringLiteral("text/plain;charset=utf-8")), utf8);
    QCOMPARE(mime->data(QStringLiteral("text/plain")), utf8);
    QCOMPARE(QApplication::clipboard()->text(), QString::fromLatin1("caf\xe9\n\xff!"));
    // Setting the caret drops the selection, so the paste adds to the text instead of replacing
    // it. The first pasted line continues "\xff!", and the second becomes a line of its own.
    s.pane.SetCaret(s.pane.Store().End());
    QTest::keyClick(&s.pane, Qt::Key_V, Qt::ControlModifier); // and pastes back as the same bytes
    QCOMPARE(Lines(s.pane), (std::vector<std::string>{"caf\xe9", "\xff!caf\xe9", "\xff!"}));
}

void OutputPaneTest::longLinesWrapAtThePaneWidth() {
    ShownPane s;
    const int cols = s.pane.Columns();
    QVERIFY(cols > 10);
    // This length makes four rows: three full ones and a last row of five bytes. The tests of
    // short rows and of the step to the next line below rely on that.
    const std::string line(static_cast<std::size_t>(3 * cols + 5), 'w');
    s.pane.AppendLine(line);
    s.pane.AppendLine("next");
    s.pane.SetCaret({0, 2});
    const auto col = static_cast<std::size_t>(cols);
    const int rowHeight = s.pane.CellRect({0, 0}).height();
    QTest::keyClick(&s.pane, Qt::Key_Down); // down one wrapped row, same line
    QCOMPARE(s.pane.Caret(), (Pos{0, col + 2}));
    // End stays on its row: the caret is after the row's last byte, still on the second row.
    QTest::keyClick(&s.pane, Qt::Key_End);
    // The position {0, 2 * col} is both the end of the second row and the start of the third. The
    // column alone cannot tell them apart, so the top of the caret's rectangle is checked as well.
    // A second End must not run on to the next row.
    QCOMPARE(s.pane.Caret(), (Pos{0, 2 * col}));
    QCOMPARE(s.pane.CellRect(s.pane.Caret()).top(), rowHeight);
    QTest::keyClick(&s.pane, Qt::Key_End);
    QCOMPARE(s.pane.Caret(), (Pos{0, 2 * col}));
    QTest::keyClick(&s.pane, Qt::Key_Home);
    QCOMPARE(s.pane.Caret(), (Pos{0, col}));
    QTest::keyClick(&s.pane, Qt::Key_End);
    QTest::keyClick(&s.pane, Qt::Key_Up); // from the end of a row to the end of the row above
    QCOMPARE(s.pane.Caret(), (Pos{0, col}));
    QCOMPARE(s.pane.CellRect(s.pane.Caret()).top(), 0);
    // The caret keeps to row ends on the way down: {0, 2 * col}, then {0, 3 * col}, then the end
    // of the last row, which has only five bytes.
    for (int i = 0; i < 3; ++i)
        QTest::keyClick(&s.pane, Qt::Key_Down); // onto the short last row: its end
    QCOMPARE(s.pane.Caret(), (Pos{0, 3 * col + 5}));
    QTest::keyClick(&s.pane, Qt::Key_Down);
    // "next" is shorter than the column aimed for, so the caret stops at its end, column 4.
    QCOMPARE(s.pane.Caret(), (Pos{1, 4}));
    QVERIFY(s.pane.verticalScrollBar()->isVisible());
    QVERIFY(!s.pane.horizontalScrollBar()->isVisible());

    const int before = s.pane.Columns();
    s.pane.resize(200, 200);
    QTRY_VERIFY(s.pane.Columns() < before); // rewrapped at the new width
}

void OutputPaneTest::controlBytesAreDrawnAsHexBoxesAndStoredUnchanged() {
    // The bytes that get a box: 0-31 and 127-159.
    for (const unsigned char control : {0x00, 0x09, 0x1B, 0x1F, 0x7F, 0x85, 0x9F})
        QVERIFY(CellPainter::IsControl(control));
    // Together with the list above, this tests both sides of each limit: 0x1F and 0x20, 0x7E and
    // 0x7F, 0x9F and 0xA0.
    for (const unsigned char glyph : {0x20, 0x41, 0x7E, 0xA0, 0xE9}) // 0x41 is A
        QVERIFY(!CellPainter::IsControl(glyph));

    ShownPane s;
    // The length is given because the first byte is a NUL; without it the string would end before
    // it began. The ten bytes include an escape sequence and a tab, which are stored as they come,
    // neither interpreted nor expanded.
    const std::string bytes("\x00\x07\x1b[0m\t\x7f\x85\xff", 10);
    s.pane.AppendLine(bytes);
    QCOMPARE(s.pane.Store().Line(0), std::string_view(bytes));
    s.pane.repaint(); // drawing reads, never rewrites
    QCOMPARE(s.pane.Store().Line(0), std::string_view(bytes));
    s.pane.SelectAll();
    QCOMPARE(s.pane.SelectedBytes(), bytes);
}

namespace {

// How many pixels of a cell differ clearly from the background.
int InkIn(const QImage& image, QRect cell, QColor background) {
    // A cell that lies wholly outside the image becomes an empty rectangle here, so neither loop
    // runs and the result is 0. The cell and the image must use the same pixel coordinates.
    cell &= image.rect();
    int ink = 0;
    for (int y = cell.top(); y <= cell.bottom(); ++y)
        for (int x = cell.left(); x <= cell.right(); ++x)
            if (qAbs(qGray(image.pixel(x, y)) - qGray(background.rgb())) > 60) ++ink;
    return ink;
}

} // namespace

void OutputPaneTest::everyByteOfAWrappedRowIsDrawnInsideTheView() {
    ShownPane s;
    const auto cols = static_cast<std::size_t>(s.pane.Columns());
    std::string line(2 * cols + 3, 'W');
    line[cols - 1] = 'M';        // the first row's last byte
    line[2 * cols - 1] = '\x01'; // a control byte ends the second row
    s.pane.AppendLine(line);
    // Puts the caret in the first cell, away from the cells whose pixels are counted, so that it
    // cannot pass for their ink.
    s.pane.SetCaret({0, 0});
    const QImage image = s.pane.viewport()->grab().toImage();
    const QColor background = s.pane.palette().color(QPalette::Base);
    for (std::size_t last : {cols - 1, 2 * cols - 1}) {
        const QRect cell = s.pane.CellRect({0, last});
        QVERIFY2(cell.right() < s.pane.viewport()->width(), "the row's last cell is inside the view");
        QVERIFY(InkIn(image, cell, background) > 0);
        // The neighbouring cell must be blank, whether it falls in the margin or outside the view.
        // Text drawn too wide or one column too far would leave ink there.
        QCOMPARE(InkIn(image, cell.translated(cell.width(), 0), background), 0); // nothing past it
    }
    // The second row starts directly under the first. The 1 is there because QRect::bottom() is
    // the last pixel row inside the rectangle.
    QCOMPARE(s.pane.CellRect({0, cols}).top(), s.pane.CellRect({0, 0}).bottom() + 1);
}

void OutputPaneTest::relayoutKeepsTheFirstVisibleCharacterInView() {
    ShownPane s;
    const auto cols = static_cast<std::size_t>(s.pane.Columns());
    for (int i = 0; i < 60; ++i)
        s.pane.AppendLine(std::string(3 * cols + 7, static_cast<char>('a' + i % 26)));
    // Each line takes four rows, so moving the view by a single row is enough to leave the start
    // of a line. The loop stops as soon as the top row is a continuation row, the case in which a
    // new width changes the row numbers within the line.
    s.pane.SetCaret({30, 2 * cols + 1}); // the caret on the bottom row; down until the top row
    for (int i = 0; i < 4 && s.pane.TopRow().row == 0; ++i) // is inside a wrapped line
        QTest::keyClick(&s.pane, Qt::Key_Down);
    const auto top = s.pane.TopRow();
    QVERIFY(top.row > 0);
    // The first visible character is remembered as a place in the text, which stays the same when
    // lines rewrap, while the row it falls on does not.
    const Pos first{top.line, s.pane.Layout().RowStart(top)};
    auto inView = [&] {
        const QRect cell = s.pane.CellRect(first);
        const auto row = s.pane.TopRow();
        return cell.top() >= 0 && cell.bottom() < s.pane.viewport()->height() &&
               row.row < s.pane.Layout().Rows(row.line); // and the top row is not past its line
    };
    // The widths go both up and down and end at the first one. The same character is checked after
    // every step, so a small drift at each resize would add up and show.
    for (int width : {700, 250, 120, 400}) {
        s.pane.resize(width, 200);
        QTRY_VERIFY(inView());
    }
    QFont bigger = s.pane.font();
    bigger.setPointSize(bigger.pointSize() * 2);
    const int before = s.pane.Columns();
    s.pane.setFont(bigger);
    // Checked without waiting: the new cell size must be in use as soon as setFont() returns.
    QVERIFY(s.pane.Columns() < before); // measured again
    QVERIFY(inView());
}

void OutputPaneTest::receivedLinesMoveTheCaretAndScrollToTheEnd() {
    ShownPane s;
    s.pane.SetCaret({0, 0});
    std::string many;
    for (int i = 0; i < 500; ++i)
        many += "line " + std::to_string(i) + "\r\n";
    s.pane.AssembleReceived(many);
    // The caret is compared at once because the text is stored during the call. The scroll bar
    // follows only with the next frame, so it is waited for.
    QCOMPARE(s.pane.Caret(), s.pane.Store().End());
    QScrollBar* bar = s.pane.verticalScrollBar();
    QTRY_VERIFY(bar->maximum() > 0 && bar->value() == bar->maximum()); // at the next frame

    bar->setValue(0); // the user scrolls back; the next line brings the view to the end again
    s.pane.AssembleReceived("more\n");
    QTRY_COMPARE(bar->value(), bar->maximum());
}

void OutputPaneTest::clearEmptiesThePane() {
    ShownPane s;
    s.pane.AssembleReceived("a\nb\n");
    s.pane.Clear();
    QCOMPARE(s.pane.LineCount(), std::size_t{0});
    QCOMPARE(s.pane.toPlainText(), QString());
    s.pane.AssembleReceived("Z");
    QCOMPARE(Lines(s.pane), std::vector<std::string>{"Z"});
}

namespace {

// Every number is followed by a line ending, so the pane is left with an empty last line: 200
// numbers make 201 lines.
std::string NumberedLines(int from, int count) {
    std::string text;
    for (int i = from; i < from + count; ++i)
        text += "line " + std::to_string(i) + "\r\n";
    return text;
}

} // namespace

// A notch (120) scrolls three rows; a fine wheel or a touchpad sends smaller steps, which add up.
void OutputPaneTest::wheelStepsAddUpToRows_data() {
    // Three rows to a notch of 120 means 40 units a row. Twenty steps of 30 make 600 units, or 15
    // rows, and three steps of 13 make 39, one short of a row. Scrolling up lowers the bar's
    // value, hence the negative counts.
    QTest::addColumn<QList<int>>("steps");
    QTest::addColumn<int>("rows");
    QTest::newRow("notches up") << QList<int>(4, 120) << -12;
    QTest::newRow("fine steps up") << QList<int>(20, 30) << -15;
    QTest::newRow("fine steps down") << QList<int>(16, -15) << 6;
    QTest::newRow("less than a row") << QList<int>(3, 13) << 0;
    // The 30 units left from the step up are dropped when the direction changes, so the three
    // steps down count in full: 90 units, two rows. Had they been summed with the first step, 60
    // units would give only one.
    QTest::newRow("a turn back starts afresh") << QList<int>{30, -30, -30, -30} << 2;
}

void OutputPaneTest::wheelStepsAddUpToRows() {
    QFETCH(QList<int>, steps);
    QFETCH(int, rows);
    ShownPane s;
    QScrollBar* bar = s.pane.verticalScrollBar();
    QSignalSpy frames(&s.pane, &OutputPane::FrameShown);
    s.pane.AssembleReceived(NumberedLines(0, 200));
    // The bar gets its new range with the frame, so setting it to 100 has to wait until the lines
    // have been shown. That value leaves room to scroll either way.
    QVERIFY(frames.wait());
    bar->setValue(100);
    for (int step : steps) {
        const QPointF at(10, 10);
        QWheelEvent wheel(at, s.pane.viewport()->mapToGlobal(at), QPoint(), QPoint(0, step), Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(s.pane.viewport(), &wheel);
    }
    QCOMPARE(bar->value(), 100 + rows);
}

// While lines arrive the bar repaints only where the slider was and is: nothing of its old
// outline may stay behind.
void OutputPaneTest::theScrollBarShowsWhatAFullRepaintWould() {
    ShownPane s;
    QScrollBar* bar = s.pane.verticalScrollBar();
    QSignalSpy frames(&s.pane, &OutputPane::FrameShown);
    for (std::size_t first = 0; first < 60; first += 2) { // the slider shrinks at every frame
        s.pane.AssembleReceived(NumberedLines(first, 2));
        QVERIFY(frames.wait());
    }
    QTest::qWait(50); // every update asked for has been painted
    const QRect place(bar->mapTo(&s.pane, QPoint(0, 0)), bar->size());
    // This takes the pixels as they stand on the screen, built up by all the partial repaints. The
    // grab it is compared with makes the bar draw itself afresh, so any difference is something
    // left behind. Both are converted to one format to compare colours alone.
    const QImage shown = s.pane.screen()->grabWindow(s.pane.winId()).copy(place).toImage();
    QCOMPARE(shown.convertToFormat(QImage::Format_RGB32),
             bar->grab().toImage().convertToFormat(QImage::Format_RGB32));
}

void OutputPaneTest::followOffHoldsTheViewWhileLinesArrive() {
    ShownPane s;
    QScrollBar* bar = s.pane.verticalScrollBar();
    QSignalSpy frames(&s.pane, &OutputPane::FrameShown);
    s.pane.AssembleReceived(NumberedLines(0, 200));
    QVERIFY(frames.wait());
    QCOMPARE(bar->value(), bar->maximum());
    QVERIFY(s.pane.Following());

    QTest::keyClick(&s.pane, Qt::Key_ScrollLock);
    QVERIFY(!s.pane.Following());
    bar->setValue(20); // the user scrolls back to read
    const auto top = s.pane.TopRow();
    const Pos caret = s.pane.Caret();
    const int maximum = bar->maximum();
    // None of these short lines wraps, so a hundred new lines add exactly a hundred rows to the
    // range.
    s.pane.AssembleReceived(NumberedLines(200, 100));
    QVERIFY(frames.wait());
    QCOMPARE(s.pane.TopRow(), top); // the view stays
    QCOMPARE(bar->value(), 20);
    QCOMPARE(bar->maximum(), maximum + 100); // and the range grows
    QCOMPARE(s.pane.Caret(), caret);         // and so does the caret

    QVERIFY(ContextMenuTexts(s.pane, QStringLiteral("Follow new lines"))
                .contains(QStringLiteral("Follow new lines")));
    QVERIFY(s.pane.Following());
    // Following again must take the view to the caret straight away, without a new line or a frame
    // to prompt it.
    QCOMPARE(bar->value(), bar->maximum()); // back to the caret
    s.pane.AssembleReceived(NumberedLines(300, 10));
    QVERIFY(frames.wait());
    QCOMPARE(bar->value(), bar->maximum());

    QTest::keyClick(&s.pane, Qt::Key_ScrollLock);
    bar->setValue(0);
    QTest::keyClick(&s.pane, Qt::Key_X); // typing shows the caret, as in an editor
    QCOMPARE(bar->value(), bar->maximum());
    s.pane.Clear(); // and "clear output" follows again
    QVERIFY(s.pane.Following());
}

void OutputPaneTest::enterThenBackspaceOnAnEmptyPane() {
    // An empty store has no arena yet: nothing may touch a null one (the sanitizer build checks).
    ShownPane s;
    // Enter turns no lines into two empty ones, and Backspace joins them into one empty line, not
    // back into none. After Clear() the same join is made from the other side, with Delete at the
    // end of the first line.
    QTest::keyClick(&s.pane, Qt::Key_Return);
    QTest::keyClick(&s.pane, Qt::Key_Backspace);
    QCOMPARE(Lines(s.pane), std::vector<std::string>{""});
    s.pane.Clear();
    QTest::keyClick(&s.pane, Qt::Key_Return);
    QTest::keyClick(&s.pane, Qt::Key_Up);
    QTest::keyClick(&s.pane, Qt::Key_Delete);
    QCOMPARE(Lines(s.pane), std::vector<std::string>{""});
}

void OutputPaneTest::anEditWithoutMemoryIsRefusedAndReported_data() {
    QTest::addColumn<bool>("startEmpty");
    QTest::addColumn<bool>("overSelection");
    QTest::addColumn<int>("key"); // with Ctrl: V pastes a text too big for the arena's room
    QTest::newRow("typing into an empty pane") << true << false << int(Qt::Key_A);
    QTest::newRow("paste") << false << false << int(Qt::Key_V);
    QTest::newRow("paste over a selection") << false << true << int(Qt::Key_V);
}

void OutputPaneTest::anEditWithoutMemoryIsRefusedAndReported() {
    QFETCH(bool, startEmpty);
    QFETCH(bool, overSelection);
    QFETCH(int, key);
    ShownPane s;
    if (!startEmpty) {
        s.pane.AppendLine("kept");
        s.pane.AppendLine("text");
    }
    if (overSelection) s.pane.SetSelection({0, 1}, {1, 2});
    const std::vector<std::string> before = Lines(s.pane);
    const Pos caret = s.pane.Caret(), anchor = s.pane.Anchor();
    // The text is put on the clipboard before the limit starts, so that the edit alone has to do
    // without memory. At 1,048,576 characters the paste cannot fit in room already set aside.
    QApplication::clipboard()->setText(QString(1 << 20, QLatin1Char('p')));
    QSignalSpy failed(&s.pane, &OutputPane::Failed), edits(&s.pane, &OutputPane::UserEdit);
    {
        // The limit lasts as long as this object. The block ends its life before the retry below.
        GrowthLimit noGrowth;
        QTest::keyClick(&s.pane, static_cast<Qt::Key>(key),
                        key == Qt::Key_V ? Qt::ControlModifier : Qt::NoModifier);
    }
    // A refused edit must leave nothing half done. For the paste over a selection this means the
    // selected text may not be lost when there is no room for what should replace it; the caret
    // and the anchor stay too, so the user can simply try again.
    QCOMPARE(Lines(s.pane), before);
    QCOMPARE(s.pane.Caret(), caret);
    QCOMPARE(s.pane.Anchor(), anchor);
    QCOMPARE(failed.count(), 1);
    QVERIFY(failed[0][0].toString().contains(QStringLiteral("memory")));
    // No UserEdit for a refused edit, or a listener would record a change that the text never had.
    QCOMPARE(edits.count(), 0);
    QTest::keyClick(&s.pane, static_cast<Qt::Key>(key),
                    key == Qt::Key_V ? Qt::ControlModifier : Qt::NoModifier);
    QCOMPARE(edits.count(), 1); // with memory again, the same edit goes through
}

void OutputPaneTest::receivingWithoutMemoryStopsReceptionWithOneReport() {
    test::Pty device;
    TMainForm form(test::Ports({device.path()}));
    form.show();
    form.OpenCOM->click();
    QVERIFY(form.ComPort1.Connected());
    device.Write("kept\n");
    QTRY_COMPARE(form.SerialIn->LineCount(), std::size_t{2});

    test::ModalCatcher catcher;
    std::string flood;
    for (int i = 0; i < 20000; ++i)
        flood += "line " + std::to_string(i) + " of a flood bigger than the arena's room\n";
    {
        GrowthLimit noGrowth;
        device.Write(flood);
        // The limit has to hold until the form has reacted, so the waits stand inside the block.
        // The flood, about 1 MB, reaches the form through the event loop, not during Write().
        QTRY_VERIFY(!form.ComPort1.Connected());
        QTRY_COMPARE(catcher.boxes.size(), 1);
    }
    QCOMPARE(catcher.boxes[0].text,
             QStringLiteral(
                 "Not enough memory for the received text; reception stopped and the port was closed."));
    QCOMPARE(catcher.boxes[0].icon, QMessageBox::Critical);
    const LineStore& store = form.SerialIn->Store();
    QCOMPARE(store.Line(0), std::string_view("kept"));
    for (std::size_t i = 1; i + 1 < store.LineCount(); ++i) // what came before the failure, whole
        QCOMPARE(std::string(store.Line(i)),
                 "line " + std::to_string(i - 1) + " of a flood bigger than the arena's room");

    form.OpenCOM->click(); // "Open COM" brings reception back
    QVERIFY(form.ComPort1.Connected());
    device.Write("again\n");
    QTRY_VERIFY(form.SerialIn->toPlainText().endsWith(QStringLiteral("again\n")));
    // Receiving again after reopening the port adds no second report.
    QCOMPARE(catcher.boxes.size(), 1);
}

// A caret the user puts far away brings the store's edit line there between events, so the
// first key copies nothing; received text moving the caret to the end does not.
void OutputPaneTest::theEditLineMovesAheadToWhereTheUserPutTheCaret_data() {
    QTest::addColumn<QString>("how");
    QTest::addColumn<int>("line");
    QTest::newRow("Ctrl+Home") << "home" << 0;
    QTest::newRow("set from outside") << "set" << 150000;
    QTest::newRow("mouse click") << "click" << 0;
    QTest::newRow("double click") << "double click" << 0;
    QTest::newRow("text received after") << "received" << 150000;
}

void OutputPaneTest::theEditLineMovesAheadToWhereTheUserPutTheCaret() {
    QFETCH(QString, how);
    QFETCH(int, line);
    constexpr std::size_t kLines = 400000; // 12 MB: more than one slice
    ShownPane s;
    for (std::size_t i = 0; i < kLines; ++i)
        s.pane.AppendLine(std::string(31, 'a'));
    // Appending leaves the edit line at the end, far from every place the rows put the caret.
    // Without this starting point the wait below could pass with nothing having moved.
    QCOMPARE(s.pane.Store().EditLine(), kLines - 1);
    const auto at = static_cast<std::size_t>(line);
    if (how == "home") QTest::keyClick(&s.pane, Qt::Key_Home, Qt::ControlModifier);
    if (how == "set" || how == "received") s.pane.SetCaret({at, 3});
    if (how == "click" || how == "double click") {
        s.pane.ScrollToShow({0, 0}); // moves the view only
        const QPoint cell = s.pane.CellRect({0, 0}).center();
        if (how == "click")
            QTest::mouseClick(s.pane.viewport(), Qt::LeftButton, {}, cell);
        else
            QTest::mouseDClick(s.pane.viewport(), Qt::LeftButton, {}, cell); // selects the line
    }
    // The edit line moves in slices between events, so the test lets the event loop run until it
    // has arrived.
    QTRY_COMPARE(s.pane.Store().EditLine(), at);
    if (how == "received") {
        // The appended line takes the caret to the end, and the pause gives a move of the edit
        // line time to start. It must stay put: otherwise each received line would drag it away
        // from where the user is working.
        s.pane.AppendLine("new");
        QTest::qWait(50);
        QCOMPARE(s.pane.Store().EditLine(), at);
        s.pane.SetCaret({at, 3});
    }
    // The expected line is worked out before the key is pressed. Without a selection both columns
    // are equal and the "x" is inserted; after the double click they span all 31 bytes, so only
    // "x" remains.
    std::string typed(s.pane.Store().Line(at)); // the key replaces the selection, if any
    const std::size_t from = s.pane.SelectionStart().col, to = s.pane.SelectionEnd().col;
    typed.replace(from, to - from, "x");
    QTest::keyClick(&s.pane, Qt::Key_X);
    QCOMPARE(std::string(s.pane.Store().Line(at)), typed);
}

// However the caret and the selection move, CaretMoved comes once, when both are in place.
void OutputPaneTest::caretMovedIsSentOnceWithTheWholeSelection_data() {
    QTest::addColumn<QString>("how");
    QTest::addColumn<Pos>("anchor");
    QTest::addColumn<Pos>("caret");
    // On the lines "one two three" and "four", the caret first at {0, 2}.
    QTest::newRow("set by the program") << "set" << Pos{0, 1} << Pos{1, 2};
    QTest::newRow("select all") << "all" << Pos{0, 0} << Pos{1, 4};
    // The click lands on column 5, inside "two", so the selection covers columns 4 to 7 with the
    // caret at the word's end.
    QTest::newRow("double click") << "double click" << Pos{0, 4} << Pos{0, 7};
    QTest::newRow("Shift+Down") << "shift down" << Pos{0, 2} << Pos{1, 2};
}

void OutputPaneTest::caretMovedIsSentOnceWithTheWholeSelection() {
    QFETCH(QString, how);
    ShownPane s;
    s.pane.AppendLine("one two three");
    s.pane.AppendLine("four");
    s.pane.SetCaret({0, 2});
    // The positions are read inside the signal's handler, not afterwards. A signal sent between
    // setting the anchor and setting the caret would be caught with one of them still old, even if
    // the final state were right. The connection is made after SetCaret(), so that first move is
    // not counted.
    std::vector<std::pair<Pos, Pos>> told; // anchor and caret as each CaretMoved found them
    QObject::connect(&s.pane, &OutputPane::CaretMoved,
                     [&] { told.emplace_back(s.pane.Anchor(), s.pane.Caret()); });
    if (how == "set") s.pane.SetSelection({0, 1}, {1, 2});
    if (how == "all") QTest::keyClick(&s.pane, Qt::Key_A, Qt::ControlModifier);
    if (how == "double click")
        QTest::mouseDClick(s.pane.viewport(), Qt::LeftButton, {}, s.pane.CellRect({0, 5}).center());
    if (how == "shift down") QTest::keyClick(&s.pane, Qt::Key_Down, Qt::ShiftModifier);
    QCOMPARE(told.size(), std::size_t{1});
    QTEST(told[0].first, "anchor");
    QTEST(told[0].second, "caret");
    QTEST(s.pane.Anchor(), "anchor");
    QTEST(s.pane.Caret(), "caret");
}

void OutputPaneTest::aDoubleClickedWordThatEndsARowKeepsTheCaretOnItsRow() {
    ShownPane s;
    const auto cols = static_cast<std::size_t>(s.pane.Columns());
    // The word's end, {0, cols}, is also the start of the second row, where " tail" goes on. After
    // the double click the caret belongs to the word, so its rectangle must be on the first row,
    // directly to the right of the last "v".
    s.pane.AppendLine(std::string(cols, 'v') + " tail"); // the word fills the first row
    s.pane.SetCaret({0, 0});
    QTest::mouseDClick(s.pane.viewport(), Qt::LeftButton, {}, s.pane.CellRect({0, 3}).center());
    QCOMPARE(s.pane.SelectedBytes(), std::string(cols, 'v'));
    QCOMPARE(s.pane.Caret(), (Pos{0, cols}));
    const QRect caret = s.pane.CellRect(s.pane.Caret()), last = s.pane.CellRect({0, cols - 1});
    QCOMPARE(caret.top(), last.top());
    QCOMPARE(caret.left(), last.right() + 1);
}

// Supplies main(): it creates the application object and runs the test class. The .moc file is
// included below because the class with Q_OBJECT is defined in a source file, so its generated
// code has to be compiled here.
QTEST_MAIN(OutputPaneTest)
#include "output_pane_tests.moc"
