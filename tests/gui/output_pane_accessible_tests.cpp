// SPDX-License-Identifier: GPL-3.0-or-later
// The output pane as a screen reader meets it, through QAccessible: text, offsets, words and
// rows, caret and selection, geometry, editing, change events, the offset window, the meter.
#include "meter/LevelMeter.h"
#include "pane/OutputPane.h"
#include "pane/OutputPaneAccessible.h"

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QSignalSpy>
#include <QTest>
#include <QtGui/private/qguiapplication_p.h>
#include <qpa/qplatformaccessibility.h>
#include <qpa/qplatformintegration.h>

using namespace tamsel;
using Pos = OutputPane::Pos;

namespace {

// Every event Qt would hand to the platform bridge, while the handler is installed.
struct SeenEvent {
    // Decides which of the fields below are filled in; see Record.
    QAccessible::Event type;
    // Stays -1 for events whose offset is not recorded, such as a changed selection or value.
    int position = -1;
    QString text;
};
// Global because Qt takes the update handler as a plain function pointer, which cannot carry an
// object along. Events are kept in the order they were raised.
std::vector<SeenEvent> g_events;
// Only compared with, never followed or owned. It is null until Listen sets it, and init resets it
// before each test.
QObject* g_watched = nullptr;

// Runs inside the call that raises the event, so it copies what the tests need: the event object
// does not live on. Events about other widgets are dropped.
void Record(QAccessibleEvent* event) {
    if (event->object() != g_watched) return;
    SeenEvent seen{event->type(), -1, {}};
    if (event->type() == QAccessible::TextInserted) {
        // The event's type says which class it is, so the cast needs no check at run time; the
        // same holds for the two below.
        const auto* e = static_cast<QAccessibleTextInsertEvent*>(event);
        seen = {event->type(), e->changePosition(), e->textInserted()};
    } else if (event->type() == QAccessible::TextRemoved) {
        const auto* e = static_cast<QAccessibleTextRemoveEvent*>(event);
        seen = {event->type(), e->changePosition(), e->textRemoved()};
    } else if (event->type() == QAccessible::TextCaretMoved) {
        seen.position = static_cast<QAccessibleTextCursorEvent*>(event)->cursorPosition();
    }
    g_events.push_back(seen);
}

// As if an assistive client listened (Qt's own accessibility tests do the same).
void SetActive(bool active) {
    // This goes through Qt's private headers, as the switch belongs to the platform plugin. It
    // acts on the whole process, so cleanup turns it off again.
    QGuiApplicationPrivate::platformIntegration()->accessibility()->setActive(active);
}

// Records the events about `watched`, with a client listening when `active`.
void Listen(QObject* watched, bool active = true) {
    // Set ahead of the handler, so that the first event is already compared with the right object.
    g_watched = watched;
    // While a handler is installed, Qt passes events to it instead of to the platform bridge.
    QAccessible::installUpdateHandler(Record);
    if (active) SetActive(true);
}

// Keeps the order of the events, so back() is the latest one of its type.
std::vector<SeenEvent> Seen(QAccessible::Event type) {
    std::vector<SeenEvent> out;
    for (const SeenEvent& e : g_events)
        if (e.type == type) out.push_back(e);
    return out;
}

// A shown, focused pane of a known size with lines across a wrapped row, and its interface.
struct Fixture {
    OutputPane pane;
    // Belongs to Qt's accessibility cache, which drops it along with the pane; the tests must not
    // delete it.
    QAccessibleInterface* iface = nullptr;
    // Stays null if the window never becomes active, which is why the tests that use the fixture
    // check it first.
    QAccessibleTextInterface* text = nullptr;
    // Taken once in the constructor. It does not follow later edits, so a test that changes the
    // pane compares with it only after undoing the change.
    QString expected; // the pane's text as copy gives it
    int columns = 0;

    Fixture() {
        pane.resize(400, 200);
        pane.show();
        if (!QTest::qWaitForWindowActive(&pane)) return;
        pane.setFocus();
        // Read after the pane is shown at a fixed size, since the number of columns depends on the
        // font and the width.
        columns = pane.Columns();
        std::string wrapped;
        // Two full rows and five characters more, so the line takes three rows with a short last
        // one. Each seventh character is a space, giving words inside the rows and across their
        // ends.
        for (int i = 0; i < 2 * columns + 5; ++i)
            wrapped += i % 7 == 6 ? ' ' : static_cast<char>('a' + i % 26);
        // The first line has 17 characters, so its LF is at offset 17, the LF of the empty line at
        // 18, and the wrapped line starts at 19. The lines are bytes, with \xe9 for a Latin-1
        // letter.
        for (const std::string& line :
             {std::string("alpha beta_9, \xe9t\xe9"), std::string(), wrapped, std::string("x,y")})
            pane.AppendLine(line);
        expected = pane.toPlainText();
        iface = QAccessible::queryAccessibleInterface(&pane);
        text = iface ? iface->textInterface() : nullptr;
    }
    // Listens as a client would, from once the fixture's own lines were told.
    bool ListenFromNow() {
        Listen(&pane);
        // The lines appended by the constructor may still be waiting to be told with the next
        // frame. That frame is awaited and its events thrown away, so a test sees only its own
        // changes. A wait that times out gives false.
        QSignalSpy frames(&pane, &OutputPane::FrameShown);
        const bool told = frames.wait();
        g_events.clear();
        return told;
    }
    // Offset of a position in `expected`.
    int Offset(Pos pos) const {
        // Each line before the position counts its characters and one LF: {1, 0} is 17 + 1 = 18,
        // and {2, 3} is 18 + 1 + 3 = 22. This holds while the offset window covers the whole text.
        int offset = 0;
        for (std::size_t line = 0; line < pos.line; ++line)
            offset += static_cast<int>(pane.Store().LineLength(line)) + 1;
        return offset + static_cast<int>(pos.col);
    }
};

} // namespace

class OutputPaneAccessibleTest : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void isAMultiLineEditableTextWithTheCopiedText();
    void everyRangeMatchesTheCopiedText();
    void offsetsAndPositionsRoundTrip_data();
    void offsetsAndPositionsRoundTrip();
    void wordsLinesAndCharacters_data();
    void wordsLinesAndCharacters();
    void selectionSetAndGet();
    void editingGoesThroughThePane();
    void manyLinesInOneFrameAreOneInsertion();
    void editsAndClearingAreTold();
    void aSelectionTheProgramMakesIsTold();
    void clientCopyFollowsEveryChange_data();
    void clientCopyFollowsEveryChange();
    void nothingIsToldWhileInactive();
    void largeTextShowsItsLastCharacters();
    void meterAnswersItsValue();
    void theHexCaretIsTold();
};

void OutputPaneAccessibleTest::init() {
    g_events.clear();
    g_watched = nullptr;
}

void OutputPaneAccessibleTest::cleanup() {
    // Taken out first, so that nothing raised later in the teardown reaches Record.
    QAccessible::installUpdateHandler(nullptr);
    SetActive(false);
    // The limit is static and would otherwise carry over into the next test, whose offsets would
    // then start somewhere inside the text.
    OutputPaneAccessible::SetOffsetLimit(INT_MAX);
}

void OutputPaneAccessibleTest::isAMultiLineEditableTextWithTheCopiedText() {
    Fixture f;
    QVERIFY(f.text);
    QVERIFY(f.iface->editableTextInterface());
    QCOMPARE(f.iface->role(), QAccessible::EditableText);
    const QAccessible::State state = f.iface->state();
    // The focus flag relies on the fixture having an active window and having given the pane the
    // focus.
    QVERIFY(state.editable && state.multiLine && state.focusable && state.focused);
    QVERIFY(!state.readOnly);

    QCOMPARE(f.text->characterCount(), f.expected.size());
    // An end of -1 stands for the end of the text.
    QCOMPARE(f.text->text(0, -1), f.expected);
    f.pane.SelectAll();
    f.pane.Copy();
    // What a screen reader reads and what Copy puts on the clipboard must be the same, line ends
    // included.
    QCOMPARE(f.text->text(0, f.text->characterCount()), QApplication::clipboard()->text());
    QVERIFY(f.expected.contains(QChar(0xE9))); // Latin-1 stays itself
}

void OutputPaneAccessibleTest::everyRangeMatchesTheCopiedText() {
    Fixture f;
    QVERIFY(f.text);
    const int count = static_cast<int>(f.expected.size());
    // Takes in the empty ranges and those that end at the very end of the text. A plain comparison
    // is used so that a failure can name the pair that broke.
    for (int start = 0; start <= count; ++start)
        for (int end = start; end <= count; ++end)
            if (f.text->text(start, end) != f.expected.mid(start, end - start))
                QFAIL(qPrintable(QStringLiteral("text(%1, %2)").arg(start).arg(end)));
}

void OutputPaneAccessibleTest::offsetsAndPositionsRoundTrip_data() {
    QTest::addColumn<int>("line");
    QTest::addColumn<int>("col"); // < 0: counted from the line's end, -1 = the end
    QTest::addRow("start") << 0 << 0;
    QTest::addRow("inside the first line") << 0 << 6;
    QTest::addRow("end of the first line (its LF)") << 0 << -1;
    QTest::addRow("empty line") << 1 << 0;
    QTest::addRow("start of the wrapped line") << 2 << 0;
    // The number of columns is known only once a pane is laid out, so -1000 and -1001 are markers
    // that the test turns into real columns.
    QTest::addRow("last character of the first row") << 2 << -1000;   // columns - 1
    QTest::addRow("first character of the second row") << 2 << -1001; // columns
    QTest::addRow("last character of the wrapped line") << 2 << -2;
    QTest::addRow("start of the last line") << 3 << 0;
    QTest::addRow("end of the text") << 3 << -1;
}

void OutputPaneAccessibleTest::offsetsAndPositionsRoundTrip() {
    QFETCH(int, line);
    QFETCH(int, col);
    Fixture f;
    QVERIFY(f.text);
    const int length = static_cast<int>(f.pane.Store().LineLength(static_cast<std::size_t>(line)));
    // The markers are tested before the general rule for negative numbers. By that rule -1 in the
    // line of 17 gives 17 - 1 + 1 = 17, the place of its LF, and -2 gives the last character.
    const int c = col == -1000 ? f.columns - 1 : col == -1001 ? f.columns : col < 0 ? length + col + 1 : col;
    const Pos pos{static_cast<std::size_t>(line), static_cast<std::size_t>(c)};
    const int offset = f.Offset(pos);

    f.pane.SetCaret(pos);
    QCOMPARE(f.text->cursorPosition(), offset);
    // Moved away first, so that the check below can pass only if setCursorPosition moves the
    // caret.
    f.pane.SetCaret({});
    f.text->setCursorPosition(offset);
    QCOMPARE(f.pane.Caret(), pos);

    // The character's cell, from the pane's own layout, in screen coordinates, and back.
    const QRect cell = f.text->characterRect(offset);
    // A position at a line's end has a cell too, though no character is drawn there, so those rows
    // go through the same checks.
    QCOMPARE(cell, QRect(f.pane.viewport()->mapToGlobal(f.pane.CellRect(pos).topLeft()),
                         f.pane.CellRect(pos).size()));
    QVERIFY(cell.width() > 0 && cell.height() > 0);
    // The middle of the cell is used, as a point on its edge could belong to the neighbour.
    QCOMPARE(f.text->offsetAtPoint(cell.center()), offset);
}

void OutputPaneAccessibleTest::wordsLinesAndCharacters_data() {
    QTest::addColumn<int>("boundary");
    QTest::addColumn<int>("offset");
    QTest::addColumn<QString>("before");
    QTest::addColumn<QString>("at");
    QTest::addColumn<QString>("after");
    // Held as int so that the table needs no metatype for Qt's enum; the test casts it back.
    const int word = QAccessible::WordBoundary, line = QAccessible::LineBoundary,
              chr = QAccessible::CharBoundary;
    // "alpha beta_9, \xe9t\xe9" LF, "" LF, the wrapped line LF, "x,y"
    QTest::addRow("char in a word") << chr << 1 << "a"
                                    << "l"
                                    << "p";
    QTest::addRow("char at the LF") << chr << 17 << QString::fromLatin1("\xe9") << "\n"
                                    << "\n";
    // Nothing comes before the first word, so that answer is empty. The piece after it is the
    // space, as the text between words counts as a piece of its own.
    QTest::addRow("word inside") << word << 2 << ""
                                 << "alpha"
                                 << " ";
    QTest::addRow("word with underscore and digit") << word << 7 << " "
                                                    << "beta_9"
                                                    << ", ";
    // Comma and space form one piece: neighbours that are not part of a word stay together.
    QTest::addRow("punctuation and space") << word << 13 << "beta_9"
                                           << ", " << QString::fromLatin1("\xe9t\xe9");
    QTest::addRow("Latin-1 letters") << word << 15 << ", " << QString::fromLatin1("\xe9t\xe9") << "\n";
    // Negative offsets count from the end of the text: -2 becomes count - 1, the 'y'.
    QTest::addRow("last word of the text") << word << -2 << ","
                                           << "y"
                                           << "";
    QTest::addRow("line: first") << line << 3 << "" << QString::fromLatin1("alpha beta_9, \xe9t\xe9\n")
                                 << "\n";
    // Offset 18 is the LF of the empty line, and that LF is all the line consists of.
    QTest::addRow("line: empty") << line << 18 << QString::fromLatin1("alpha beta_9, \xe9t\xe9\n") << "\n"
                                 << "ROW0";
    // ROW0 to ROW2 stand for the rows of the wrapped line, whose text depends on the number of
    // columns. A line here means a row as shown, and only the last row carries the LF.
    QTest::addRow("line: first row of a wrapped line") << line << 21 << "\n"
                                                       << "ROW0"
                                                       << "ROW1";
    // From -6 comes count - 5. The last line takes three characters and the LF before it one, so
    // this is the last character of ROW2.
    QTest::addRow("line: last row, with its LF") << line << -6 << "ROW1"
                                                 << "ROW2"
                                                 << "x,y";
    // The offset just past the last character still belongs to the last line.
    QTest::addRow("line: the last line, at the end") << line << -1 << "ROW2"
                                                     << "x,y"
                                                     << "";
    QTest::addRow("word: -2 is the caret, at the end") << word << -1000 << "y"
                                                       << ""
                                                       << "";
}

void OutputPaneAccessibleTest::wordsLinesAndCharacters() {
    QFETCH(int, boundary);
    QFETCH(int, offset);
    Fixture f;
    QVERIFY(f.text);
    const int count = static_cast<int>(f.expected.size());
    if (offset == -1000) { // -2 goes in as it is: the caret, which received text put at the end
        offset = -2;
        QCOMPARE(f.text->cursorPosition(), count);
    } else if (offset < 0) {
        // So -1 becomes count, the end of the text, and -6 becomes count - 5.
        offset += count + 1;
    }
    // Rows of the wrapped line (line 2 starts at offset 20).
    const QString wrapped = QString::fromLatin1(f.pane.Store().Line(2).data(),
                                                static_cast<qsizetype>(f.pane.Store().LineLength(2)));
    // Other strings pass through unchanged. With 40 columns the rows would start at 0, 40 and 80,
    // and the last would be five characters and the LF.
    auto resolve = [&](QString s) {
        for (int r = 0; r < 3; ++r)
            if (s == QStringLiteral("ROW%1").arg(r))
                return wrapped.mid(r * f.columns, f.columns) + (r == 2 ? QStringLiteral("\n") : QString());
        return s;
    };
    QFETCH(QString, before);
    QFETCH(QString, at);
    QFETCH(QString, after);
    const auto type = static_cast<QAccessible::TextBoundaryType>(boundary);
    using Ask = QString (QAccessibleTextInterface::*)(int, QAccessible::TextBoundaryType, int*, int*) const;
    // The three questions differ only in the function called, so they share one loop. The pointers
    // name the interface's virtual functions, and the calls reach the pane's own answers.
    const std::pair<Ask, QString> asks[] = {{&QAccessibleTextInterface::textBeforeOffset, before},
                                            {&QAccessibleTextInterface::textAtOffset, at},
                                            {&QAccessibleTextInterface::textAfterOffset, after}};
    for (const auto& [ask, want] : asks) {
        int start = -1, end = -1;
        const QString got = (f.text->*ask)(offset, type, &start, &end);
        QCOMPARE(got, resolve(want));
        QCOMPARE(got, f.expected.mid(start, end - start)); // the offsets name the same text
    }
}

void OutputPaneAccessibleTest::selectionSetAndGet() {
    Fixture f;
    QVERIFY(f.text);
    QCOMPARE(f.text->selectionCount(), 0);
    // From inside the first line, over the empty one, into the wrapped one: 21 characters with two
    // LFs among them.
    f.text->setSelection(0, 3, 24);
    QCOMPARE(f.text->selectionCount(), 1);
    int start = -1, end = -1;
    f.text->selection(0, &start, &end);
    QCOMPARE(std::make_pair(start, end), std::make_pair(3, 24));
    QCOMPARE(QString::fromLatin1(f.pane.SelectedBytes().c_str()), f.expected.mid(3, 21));
    QCOMPARE(f.text->cursorPosition(), 24);

    // Start and end are given in reverse, which puts the caret at 5 and the fixed end at 30.
    // Reading the selection back gives the smaller offset first.
    f.text->addSelection(30, 5); // one selection at a time: the new one replaces it
    f.text->selection(0, &start, &end);
    QCOMPARE(std::make_pair(start, end), std::make_pair(5, 30));
    QCOMPARE(f.text->cursorPosition(), 5);

    QTest::keyClick(&f.pane, Qt::Key_Right, Qt::ShiftModifier); // the user's selection reads back too
    f.text->selection(0, &start, &end);
    // Shift and Right move the caret end alone, from 5 to 6; the other end stays at 30.
    QCOMPARE(std::make_pair(start, end), std::make_pair(6, 30));

    f.text->removeSelection(0);
    QCOMPARE(f.text->selectionCount(), 0);
    // Dropping the selection leaves the caret where it was.
    QCOMPARE(f.text->cursorPosition(), 6);
}

void OutputPaneAccessibleTest::editingGoesThroughThePane() {
    Fixture f;
    QVERIFY(f.text);
    QAccessibleEditableTextInterface* edit = f.iface->editableTextInterface();
    QSignalSpy edits(&f.pane, &OutputPane::UserEdit);
    // The LF splits the first line after the inserted mark, which shows that offsets and line ends
    // are handled in one edit.
    edit->insertText(5, QStringLiteral("!\n"));
    QCOMPARE(f.pane.Store().Line(0), std::string_view("alpha!"));
    QCOMPARE(f.pane.Store().Line(1), std::string_view(" beta_9, \xe9t\xe9"));
    // The end is not included: offsets 5 and 6 go, which are the two characters just inserted, and
    // the lines join again.
    edit->deleteText(5, 7);
    QCOMPARE(f.text->text(0, -1), f.expected);
    edit->replaceText(0, 5, QStringLiteral("omega"));
    QCOMPARE(f.pane.Store().Line(0), std::string_view("omega beta_9, \xe9t\xe9"));
    // A character with no byte is left out, as typing it would, never stored as '?'.
    edit->insertText(5, QStringLiteral("\u20ac"));
    QCOMPARE(f.pane.Store().Line(0), std::string_view("omega beta_9, \xe9t\xe9"));
    // Insert, delete and replace count as user edits; the insertion that came to nothing does not.
    QCOMPARE(edits.count(), 3);
    QCOMPARE(f.text->cursorPosition(), 5);

    QSignalSpy frames(&f.pane, &OutputPane::FrameShown);
    // Many more lines than 200 pixels can show, so the first and the last cannot be in view
    // together.
    for (int i = 0; i < 50; ++i)
        f.pane.AppendLine("more");
    QVERIFY(frames.wait());
    f.pane.ScrollToShow({0, 0});
    const int last = f.text->characterCount() - 1;
    // Maps the character's place on the screen back into the viewport, so it tests what is really
    // visible and not a scroll bar value.
    auto shown = [&] {
        const QPoint at = f.pane.viewport()->mapFromGlobal(f.text->characterRect(last).center());
        return f.pane.viewport()->rect().contains(at);
    };
    // Makes sure the last character starts out of view; otherwise the scroll below would prove
    // nothing.
    QVERIFY(!shown());
    f.text->scrollToSubstring(last - 2, last);
    QVERIFY(shown());
}

void OutputPaneAccessibleTest::manyLinesInOneFrameAreOneInsertion() {
    Fixture f;
    QVERIFY(f.text);
    QVERIFY(f.ListenFromNow());
    QSignalSpy frames(&f.pane, &OutputPane::FrameShown);

    // The offset just past the old text, where the insertion must be reported.
    const int before = f.text->characterCount();
    QString received;
    for (int i = 0; i < 1000; ++i) {
        const std::string line = "reading " + std::to_string(i);
        f.pane.AppendLine(line);
        // Each new line is told with its LF in front, because appending is what ends the line
        // before it.
        received += QLatin1Char('\n') + QString::fromStdString(line);
    }
    // No event is processed during the loop, so all 1000 lines wait for the same frame and are
    // told together.
    QVERIFY(frames.wait());
    const auto inserted = Seen(QAccessible::TextInserted);
    QCOMPARE(inserted.size(), 1u);
    QCOMPARE(inserted[0].position, before);
    QCOMPARE(inserted[0].text, received);
    const auto moved = Seen(QAccessible::TextCaretMoved);
    QCOMPARE(moved.size(), 1u);
    // The caret follows the text and is told once, at its final place, not once for each line.
    QCOMPARE(moved[0].position, f.text->characterCount());
    QVERIFY(Seen(QAccessible::TextRemoved).empty());
}

// Find selects its match with the focus in its own field, not the pane: the move is told too.
void OutputPaneAccessibleTest::aSelectionTheProgramMakesIsTold() {
    Fixture f;
    QVERIFY(f.text);
    QVERIFY(f.ListenFromNow());
    f.pane.SetSelection({0, 1}, {0, 3});
    // The move may be told later from the event loop, so the test waits for it.
    QTRY_VERIFY(!Seen(QAccessible::TextCaretMoved).empty());
    QCOMPARE(Seen(QAccessible::TextCaretMoved).back().position, 3);
    QCOMPARE(Seen(QAccessible::TextSelectionChanged).size(), 1u);
}

void OutputPaneAccessibleTest::editsAndClearingAreTold() {
    Fixture f;
    QVERIFY(f.text);
    Listen(&f.pane);
    // This spy is kept for the later frame in this test, which is why the steps of ListenFromNow
    // are written out here.
    QSignalSpy frames(&f.pane, &OutputPane::FrameShown);
    QVERIFY(frames.wait());
    // Placed before the list is emptied, between "alpha" and the space, so the keys below act at
    // offset 5.
    f.pane.SetCaret({0, 5});
    g_events.clear();

    QTest::keyClick(&f.pane, Qt::Key_X);
    QTest::keyClick(&f.pane, Qt::Key_Backspace);
    QTest::keyClick(&f.pane, Qt::Key_Backspace);
    // Lets events that were put off reach Record before the lists are read.
    QCoreApplication::processEvents();
    auto inserted = Seen(QAccessible::TextInserted);
    QCOMPARE(inserted.size(), 1u);
    QCOMPARE(inserted[0].text, QStringLiteral("x"));
    QCOMPARE(inserted[0].position, 5);
    const auto removed = Seen(QAccessible::TextRemoved);
    QCOMPARE(removed.size(), 2u);
    // The removed text has to be taken before the deletion, as the pane no longer holds it
    // afterwards.
    QCOMPARE(removed[0].text, QStringLiteral("x")); // what the key removed, read before it
    QCOMPARE(removed[0].position, 5);
    // The second Backspace goes on into the word and takes the last letter of "alpha", one offset
    // further left.
    QCOMPARE(removed[1].text, QStringLiteral("a"));
    QCOMPARE(removed[1].position, 4);
    QCOMPARE(Seen(QAccessible::TextCaretMoved).back().position, 4);
    QCOMPARE(f.text->text(0, 5), QStringLiteral("alph "));
    g_events.clear();
    QTest::keyClick(&f.pane, Qt::Key_Left); // a caret move alone
    QCoreApplication::processEvents();
    QCOMPARE(Seen(QAccessible::TextCaretMoved).size(), 1u);
    QCOMPARE(Seen(QAccessible::TextCaretMoved)[0].position, 3);

    // Received text not shown yet is told before the key that edits, in its own insertion.
    g_events.clear();
    const int before = f.text->characterCount();
    f.pane.AppendLine("late");
    // There is no frame between the append and this key, so both insertions must come from the key
    // press, in the order they happened.
    QTest::keyClick(&f.pane, Qt::Key_Y);
    inserted = Seen(QAccessible::TextInserted);
    QCOMPARE(inserted.size(), 2u);
    QCOMPARE(inserted[0].text, QStringLiteral("\nlate"));
    // At the end of the text as it was before the key. Told in the other order, this offset would
    // be one short.
    QCOMPARE(inserted[0].position, before);
    QCOMPARE(inserted[1].text, QStringLiteral("y"));
    QCOMPARE(inserted[1].position, 3); // where the user's caret is, not in the received line
    QVERIFY(frames.wait());
    QCOMPARE(Seen(QAccessible::TextInserted).size(), 2u); // the frame finds nothing left to tell

    g_events.clear();
    const int count = f.text->characterCount();
    f.pane.Clear();
    // Read straight after the call, with no wait: a clear is told at once.
    const auto cleared = Seen(QAccessible::TextRemoved);
    QCOMPARE(cleared.size(), 1u);
    QCOMPARE(cleared[0].position, 0);
    // One removal from offset 0 covers the whole text.
    QCOMPARE(cleared[0].text.size(), count);
    QCOMPARE(f.text->characterCount(), 0);
}

void OutputPaneAccessibleTest::clientCopyFollowsEveryChange_data() {
    QTest::addColumn<int>("scenario");
    QTest::addColumn<int>("limit");
    const char* names[] = {"keys and received lines", "edit before received text not shown yet",
                           "edit reaching into received text not shown yet",
                           "paste over a selection across lines", "clear, then receive"};
    // Each scenario runs twice, with the whole text in reach and with a window that has to slide.
    // The index picks the case in the test, so the names must stay in the order of the switch.
    for (int i = 0; i < 5; ++i) {
        QTest::addRow("%s", names[i]) << i << INT_MAX;
        QTest::addRow("%s, in a 40-character window", names[i]) << i << 40;
    }
}

// A client that keeps its own copy from the events alone ends with the pane's text.
void OutputPaneAccessibleTest::clientCopyFollowsEveryChange() {
    QFETCH(int, scenario);
    QFETCH(int, limit);
    // Set ahead of the fixture, so that the interface works with this limit from its first answer.
    OutputPaneAccessible::SetOffsetLimit(static_cast<std::uint64_t>(limit));
    Fixture f;
    QVERIFY(f.text);
    Listen(&f.pane);
    QSignalSpy frames(&f.pane, &OutputPane::FrameShown);
    QVERIFY(frames.wait());
    // The client's first copy is taken after the fixture's lines were told; events about them
    // would otherwise be applied twice.
    const QString start = f.text->text(0, -1);
    g_events.clear();

    switch (scenario) {
    case 0:
        f.pane.SetCaret({2, 3});
        QTest::keyClicks(&f.pane, "ab");
        f.pane.AppendLine("received");
        // Comes while "received" is still waiting for its frame, so received text and a line split
        // must be told in turn.
        QTest::keyClick(&f.pane, Qt::Key_Return);
        QTest::keyClick(&f.pane, Qt::Key_Backspace);
        QTest::keyClick(&f.pane, Qt::Key_Up);
        QTest::keyClick(&f.pane, Qt::Key_Delete);
        break;
    case 1:
        f.pane.AppendLine("late");
        f.pane.ExtendLastLine("r");
        f.pane.Replace({0, 1}, {2, 4}, "Z\nY");
        break;
    case 2:
        f.pane.AppendLine("late");
        // Takes ",y", the LF and "la", so the edit removes part of a line the client has not been
        // told about yet. What remains reads "x*te".
        f.pane.Replace({3, 1}, {4, 2}, "*");
        break;
    case 3:
        QApplication::clipboard()->setText(QStringLiteral("one\ntwo"));
        // The paste replaces 26 characters over three lines: 14 from the first, two LFs and 10
        // from the wrapped line.
        f.pane.SetSelection({0, 3}, {2, 10});
        QTest::keyClick(&f.pane, Qt::Key_V, Qt::ControlModifier);
        f.pane.AppendLine("after");
        break;
    default:
        f.pane.Clear();
        f.pane.AppendLine("again");
        break;
    }
    QVERIFY(frames.wait());
    QCoreApplication::processEvents();

    QString copy = start;
    // Applied strictly in order, because each offset refers to the text as the earlier events left
    // it.
    for (const SeenEvent& e : g_events) {
        if (e.type == QAccessible::TextInserted) copy.insert(e.position, e.text);
        if (e.type == QAccessible::TextRemoved) copy.remove(e.position, e.text.size());
    }
    QCOMPARE(copy, f.text->text(0, -1));
    QVERIFY(copy.size() <= limit);
    // Each change is told as itself, not by sending the whole text again.
    const bool clears = scenario == 4;
    // The largest single edit here removes 26 characters, so 32 tells an edit from the whole text
    // being sent again. A clear does remove everything, and a sliding window is not held to this
    // bound.
    for (const SeenEvent& e : g_events)
        if (limit == INT_MAX && !(clears && e.type == QAccessible::TextRemoved)) QVERIFY(e.text.size() < 32);
}

void OutputPaneAccessibleTest::nothingIsToldWhileInactive() {
    Fixture f;
    QVERIFY(f.text);
    // The handler is in place but no client is listening, so silence must be the pane's own doing.
    Listen(&f.pane, false);
    QSignalSpy frames(&f.pane, &OutputPane::FrameShown);
    f.pane.AppendLine("quiet");
    QVERIFY(frames.wait());
    QTest::keyClick(&f.pane, Qt::Key_Q);
    f.pane.Clear();
    QCoreApplication::processEvents();
    QVERIFY(Seen(QAccessible::TextInserted).empty());
    QVERIFY(Seen(QAccessible::TextRemoved).empty());
    QVERIFY(Seen(QAccessible::TextCaretMoved).empty());

    SetActive(true); // a client arrives: it is told from what the pane holds now
    f.pane.AppendLine("loud");
    QVERIFY(frames.wait());
    const auto inserted = Seen(QAccessible::TextInserted);
    QCOMPARE(inserted.size(), 1u);
    // The pane was cleared while nobody listened, so the new line starts at 0 with no LF in front,
    // and the earlier "quiet" is not made up for.
    QCOMPARE(inserted[0].position, 0);
    QCOMPARE(inserted[0].text, QStringLiteral("loud"));
}

void OutputPaneAccessibleTest::largeTextShowsItsLastCharacters() {
    OutputPaneAccessible::SetOffsetLimit(10);
    Fixture f;
    QVERIFY(f.text);
    f.pane.Clear();
    f.pane.AppendLine("abcdef");
    f.pane.AppendLine("ghijkl"); // 13 characters; the window holds the last 10
    QCOMPARE(f.text->characterCount(), 10);
    QCOMPARE(f.text->text(0, -1), QStringLiteral("def\nghijkl"));
    f.text->setCursorPosition(0);
    QCOMPARE(f.pane.Caret(), (Pos{0, 3}));
    f.pane.SetCaret({0, 1}); // in front of the window
    // A caret in front of the window has no offset of its own and is given as 0.
    QCOMPARE(f.text->cursorPosition(), 0);
    f.pane.SetCaret({1, 6});
    // The end of the text is 13 from its start, and 13 - 3 is 10.
    QCOMPARE(f.text->cursorPosition(), 10);
    int start = -1, end = -1;
    // The row itself starts before the window, so only the part inside is given, with offsets
    // counted from the window's front.
    QCOMPARE(f.text->textAtOffset(1, QAccessible::LineBoundary, &start, &end), QStringLiteral("def\n"));
    QCOMPARE(std::make_pair(start, end), std::make_pair(0, 4));

    // Received text slides the window: its front is told as removed, the new text as inserted.
    Listen(&f.pane);
    QSignalSpy frames(&f.pane, &OutputPane::FrameShown);
    QVERIFY(frames.wait());
    g_events.clear();
    // The text grows by 4 to 17 characters, so the window must let go of 4 at its front to stay at
    // 10.
    f.pane.AppendLine("xyz");
    QVERIFY(frames.wait());
    const auto removed = Seen(QAccessible::TextRemoved);
    const auto inserted = Seen(QAccessible::TextInserted);
    QCOMPARE(removed.size(), 1u);
    QCOMPARE(inserted.size(), 1u);
    QCOMPARE(removed[0].position, 0);
    QCOMPARE(removed[0].text, QStringLiteral("def\n"));
    // Counted after the removal: 10 - 4 leaves 6 characters, and the new text goes behind them.
    QCOMPARE(inserted[0].position, 6);
    QCOMPARE(inserted[0].text, QStringLiteral("\nxyz"));
    QCOMPARE(f.text->text(0, -1), QStringLiteral("ghijkl\nxyz"));
}

void OutputPaneAccessibleTest::meterAnswersItsValue() {
    TRzMeter meter;
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(&meter);
    QVERIFY(iface);
    QCOMPARE(iface->role(), QAccessible::ProgressBar);
    QAccessibleValueInterface* value = iface->valueInterface();
    QVERIFY(value);
    // A new meter starts at 192 out of 256, before anything has set it.
    QCOMPARE(value->currentValue().toDouble(), 192.0);
    QCOMPARE(value->minimumValue().toInt(), 0);
    QCOMPARE(value->maximumValue().toInt(), 256);
    Listen(&meter);
    meter.SetMax(1024);
    QCOMPARE(value->maximumValue().toInt(), 1024);
    // A new maximum is told as a changed value, since the same value now stands for a smaller part
    // of the scale.
    QCOMPARE(Seen(QAccessible::ValueChanged).size(), 1u);
    value->setCurrentValue(5); // read-only: the program alone sets it
    QCOMPARE(value->currentValue().toDouble(), 192.0);
}

// In the hex view the caret is told at the offset its rows are read at, and received text is
// not told as text view text; back in the text view, its caret is told again.
void OutputPaneAccessibleTest::theHexCaretIsTold() {
    Fixture f;
    QVERIFY(f.text);
    QVERIFY(f.ListenFromNow());
    f.pane.SetHex(true);
    // Goes to the first byte; Right then makes it byte 1, and Shift with Right selects one byte
    // and ends at byte 2.
    QTest::keyClick(&f.pane, Qt::Key_Home, Qt::ControlModifier);
    QTest::keyClick(&f.pane, Qt::Key_Right);
    // Arrives between two caret moves, to show that received text neither moves the hex caret nor
    // is told as inserted.
    f.pane.AppendLine("new");
    QTest::keyClick(&f.pane, Qt::Key_Right, Qt::ShiftModifier);
    // Several moves may be told, so the test waits until the latest one agrees with the offset the
    // interface gives.
    QTRY_VERIFY(!Seen(QAccessible::TextCaretMoved).empty() &&
                Seen(QAccessible::TextCaretMoved).back().position == f.text->cursorPosition());
    // The offset counts characters of the hex rows as they are read out, so it is asked of the
    // pane and not taken to be 2.
    QCOMPARE(f.text->cursorPosition(), static_cast<int>(f.pane.HexTextOffset(2)));
    QVERIFY(Seen(QAccessible::TextInserted).empty());
    QVERIFY(!Seen(QAccessible::TextSelectionChanged).empty());
    f.pane.SetHex(false);
    // Leaving the hex view changes what an offset means, so the caret has to be told again though
    // the user did not move it.
    QTRY_COMPARE(Seen(QAccessible::TextCaretMoved).back().position, f.text->cursorPosition());
}

QTEST_MAIN(OutputPaneAccessibleTest)
#include "output_pane_accessible_tests.moc"
