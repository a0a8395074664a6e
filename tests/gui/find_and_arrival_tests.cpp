// SPDX-License-Identifier: GPL-3.0-or-later
// Find (Ctrl+F, F3, Shift+F3, Escape) and arrival times ("Show arrival times", "Save with
// arrival times") in the real window.
#include "FileDialogAnswer.h"
#include "app/TamselMain.h"
#include "find/FindBar.h"
#include "pane/OutputPane.h"
#include "support/PortList.h"
#include "support/TempFolder.h"
#include "support/WindowOnPty.h"

#include <QAccessible>
#include <QAction>
#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>

using namespace tamsel;
using Pos = LineStore::Pos;
using test::Ports;

namespace {

// A shown window whose pane holds `lines` as received, with the caret at the top.
struct Window {
    // The members are initialised in the order they stand, and each looks into the one before it:
    // bar is searched for below the pane, field below bar. Reordering them would read a pointer
    // that is not set yet. bar and field are borrowed from form's widget tree and are valid only
    // as long as form is.
    TMainForm form{Ports({})};
    FindBar* bar = form.SerialIn->findChild<FindBar*>();
    QLineEdit* field = bar->findChild<QLineEdit*>();

    explicit Window(const std::vector<std::string>& lines) {
        for (const std::string& line : lines)
            form.SerialIn->AppendLine(line);
        form.show();
        form.SerialIn->SetCaret({});
    }
    // Anchor first, then caret, not sorted. The tests compare this pair directly, so they also
    // check that a match is selected from its first character to just behind its last one, even
    // when the search ran backwards.
    std::pair<Pos, Pos> Selection() const { return {form.SerialIn->Anchor(), form.SerialIn->Caret()}; }
    // Where the cell at pos is in the pane.
    QRect Cell(Pos pos) const {
        // CellRect answers in viewport coordinates. Moving it by the viewport's corner gives pane
        // coordinates, the ones in which the tests compare the geometry of the bar and of the
        // viewport.
        return form.SerialIn->CellRect(pos).translated(form.SerialIn->viewport()->geometry().topLeft());
    }
    // Whether the cell at pos is in view and not under the bar.
    bool Shown(Pos pos) const {
        // contains() wants the whole cell, so a row cut off at the edge of the view counts as not
        // shown.
        return form.SerialIn->viewport()->geometry().contains(Cell(pos)) &&
               !Cell(pos).intersects(bar->geometry());
    }
};

// Compares the exact text of the actions added to the pane itself and gives null when none has it,
// so callers check the pointer before they use it.
QAction* Action(TMainForm& form, const QString& text) {
    for (QAction* action : form.SerialIn->actions())
        if (action->text() == text) return action;
    // Reached with no match, also when the pane has no actions.
    return nullptr;
}

} // namespace

// Lets a Pos travel in a QVariant, which addColumn<Pos> and QFETCH need for the "begin" column. It
// has to stand outside every namespace and before its first use.
Q_DECLARE_METATYPE(Pos)

class FindAndArrivalTest : public QObject {
    Q_OBJECT
private slots:
    // Qt Test runs the private slots in the order they are declared. A slot whose name ends in
    // _data is not a test: it fills the table for the slot of the same name, which then runs once
    // per row.
    void ctrlFOpensTheBarOverThePaneWithFocusInItsField();
    void enterAndF3FindTheNextMatchAndWrapAround();
    void shiftF3FindsThePreviousMatch();
    void findsAsAsked_data();
    void findsAsAsked();
    void escapeClosesTheBarAndGivesThePaneTheFocus();
    void keysInTheBarNeverEditThePane();
    void aMatchHoldsTheViewUntilTheBarCloses();
    void aMatchStaysHighlightedWhileLinesArrive();
    void theBarMovesToTheTopOffAMatchItWouldCover();
    void newLinesAndTheCaretStayAboveTheBarWhileFollowing();
    void aLongSearchRunsInSlices();
    void arrivalTimesAreOffAtStartAndDrawnBesideTheText();
    void saveWithArrivalTimesPrefixesReceivedLines();
};

// The pane and its viewport are measured before the key press, because opening the bar must leave
// the first as it was and shrink the second.
void FindAndArrivalTest::ctrlFOpensTheBarOverThePaneWithFocusInItsField() {
    Window w({"alpha"});
    // Focus and key handling depend on the window being active; without this wait focusWidget()
    // below could still be null.
    QVERIFY(QTest::qWaitForWindowActive(&w.form));
    const QRect paneBefore = w.form.SerialIn->geometry();
    const QRect viewBefore = w.form.SerialIn->viewport()->geometry();
    QVERIFY(w.bar->isHidden());

    QTest::keyClick(w.form.SerialIn, Qt::Key_F, Qt::ControlModifier);
    QVERIFY(w.bar->isVisible());
    QCOMPARE(QApplication::focusWidget(), w.field);
    QCOMPARE(w.form.SerialIn->geometry(), paneBefore); // over the pane, not in the window's layout
    QVERIFY(viewBefore.contains(w.bar->geometry()));
    // The bar lies within the old viewport but does not touch the new one, so the viewport must
    // have given up that strip.
    QVERIFY(!w.form.SerialIn->viewport()->geometry().intersects(w.bar->geometry())); // text kept clear
    QCOMPARE(w.field->accessibleName(), QStringLiteral("Find"));
    // A screen reader reaches the bar among the pane's children.
    QAccessibleInterface* pane = QAccessible::queryAccessibleInterface(w.form.SerialIn);
    // The results are joined with "or", so the bar may stand anywhere among the children.
    bool barListed = false;
    for (int i = 0; i < pane->childCount(); ++i)
        barListed = barListed || pane->child(i)->text(QAccessible::Name) == QStringLiteral("Find bar");
    QVERIFY(barListed);
    QVERIFY(Action(w.form, QString::fromUtf8("Find…")));
}

void FindAndArrivalTest::enterAndF3FindTheNextMatchAndWrapAround() {
    Window w({"alpha", "find me", "beta", "find me too"});
    QVERIFY(QTest::qWaitForWindowActive(&w.form));
    QTest::keyClick(w.form.SerialIn, Qt::Key_F, Qt::ControlModifier);
    QTest::keyClicks(w.field, QStringLiteral("find"));
    QTest::keyClick(w.field, Qt::Key_Return);
    QCOMPARE(w.Selection(), std::make_pair(Pos{1, 0}, Pos{1, 4}));
    // An empty status means the match was reached without passing the end of the text.
    QCOMPARE(w.bar->Status(), QString());

    QTest::keyClick(w.field, Qt::Key_F3);
    QCOMPARE(w.Selection(), std::make_pair(Pos{3, 0}, Pos{3, 4}));
    QTest::keyClick(w.form.SerialIn, Qt::Key_F3); // from the pane too
    QCOMPARE(w.Selection(), std::make_pair(Pos{1, 0}, Pos{1, 4}));
    QVERIFY(w.bar->Status().contains(QStringLiteral("Wrapped")));
}

void FindAndArrivalTest::shiftF3FindsThePreviousMatch() {
    Window w({"ab", "xx ab", "ab"});
    QVERIFY(QTest::qWaitForWindowActive(&w.form));
    QTest::keyClick(w.form.SerialIn, Qt::Key_F, Qt::ControlModifier);
    QTest::keyClicks(w.field, QStringLiteral("ab"));
    QTest::keyClick(w.field, Qt::Key_F3, Qt::ShiftModifier); // from the top: wraps to the last
    QCOMPARE(w.Selection(), std::make_pair(Pos{2, 0}, Pos{2, 2}));
    QVERIFY(w.bar->Status().contains(QStringLiteral("Wrapped")));
    QTest::keyClick(w.field, Qt::Key_Return, Qt::ShiftModifier);
    QCOMPARE(w.Selection(), std::make_pair(Pos{1, 3}, Pos{1, 5}));
    QCOMPARE(w.bar->Status(), QString());
    QTest::keyClick(w.bar->findChild<QCheckBox*>(), Qt::Key_Return); // Enter on the check box too
    QCOMPARE(w.Selection(), std::make_pair(Pos{2, 0}, Pos{2, 2}));

    // A caret the user put at the end is where the search starts, as any caret is.
    QTest::keyClick(w.field, Qt::Key_Return, Qt::ShiftModifier);
    QCOMPARE(w.Selection(), std::make_pair(Pos{1, 3}, Pos{1, 5}));
    QTest::keyClick(w.form.SerialIn, Qt::Key_End, Qt::ControlModifier);
    QVERIFY(!w.form.SerialIn->HasSelection());
    QTest::keyClick(w.form.SerialIn, Qt::Key_F3, Qt::ShiftModifier);
    QCOMPARE(w.Selection(), std::make_pair(Pos{2, 0}, Pos{2, 2}));
}

// In rows with found set to false, begin is only a filler; the test does not read it.
void FindAndArrivalTest::findsAsAsked_data() {
    QTest::addColumn<QString>("needle");
    QTest::addColumn<bool>("ignoreCase");
    QTest::addColumn<bool>("found");
    QTest::addColumn<Pos>("begin");
    QTest::newRow("case matters by default") << QStringLiteral("SENSOR") << false << false << Pos{};
    QTest::newRow("ignoring case") << QStringLiteral("SENSOR") << true << true << Pos{1, 2};
    // Ü is U+00DC and ü is U+00FC, both single bytes in Latin-1, so folding case has to cover more
    // than the ASCII letters.
    QTest::newRow("ignoring Latin-1 case") << QString::fromUtf8("ÜBER") << true << true << Pos{2, 0};
    QTest::newRow("not across a line break") << QStringLiteral("1sensor") << false << false << Pos{};
    // The euro sign is U+20AC, above the 0xFF a single byte reaches. The search must answer that
    // nothing was found instead of looking for some substitute byte.
    QTest::newRow("a character no byte stands for") << QString::fromUtf8("€") << true << false << Pos{};
}

void FindAndArrivalTest::findsAsAsked() {
    QFETCH(QString, needle);
    QFETCH(bool, ignoreCase);
    QFETCH(bool, found);
    QFETCH(Pos, begin);
    // The last line is written as two literals because a \x escape takes in every hex digit that
    // follows: in one piece, the b and e of "ber" would become part of the number.
    Window w({"t=1", "a sensor",
              "\xFC"
              "ber"});
    QVERIFY(QTest::qWaitForWindowActive(&w.form));
    QTest::keyClick(w.form.SerialIn, Qt::Key_F, Qt::ControlModifier);
    // Set before Enter, so that the one search of this row already runs with it.
    w.bar->findChild<QCheckBox*>()->setChecked(ignoreCase);
    w.field->setText(needle);
    QTest::keyClick(w.field, Qt::Key_Return);
    if (found) {
        QCOMPARE(w.form.SerialIn->Anchor(), begin);
        // One side counts bytes and the other UTF-16 units. They agree because each character
        // found here is one byte: "ÜBER" is four units and selects four bytes.
        QCOMPARE(w.form.SerialIn->SelectedBytes().size(), static_cast<std::size_t>(needle.size()));
    } else {
        QCOMPARE(w.bar->Status(), QStringLiteral("Not found"));
        QVERIFY(!w.form.SerialIn->HasSelection());
    }
}

// Escape is tried from both sides: in the field it closes the bar and hands the focus back, and in
// the pane it closes a bar that F3 has brought up.
void FindAndArrivalTest::escapeClosesTheBarAndGivesThePaneTheFocus() {
    Window w({"alpha"});
    QVERIFY(QTest::qWaitForWindowActive(&w.form));
    QTest::keyClick(w.form.SerialIn, Qt::Key_F, Qt::ControlModifier);
    QTest::keyClick(w.field, Qt::Key_Escape);
    QVERIFY(w.bar->isHidden());
    QCOMPARE(QApplication::focusWidget(), w.form.SerialIn);

    // F3 with the bar closed finds the last text again and shows the bar for its notice.
    w.field->setText(QStringLiteral("ph"));
    // The search takes the text the field holds now, although it was set while the bar was hidden.
    // In "alpha" the letters "ph" stand at columns 2 and 3, hence {0, 2} to {0, 4}.
    QTest::keyClick(w.form.SerialIn, Qt::Key_F3);
    QCOMPARE(w.Selection(), std::make_pair(Pos{0, 2}, Pos{0, 4}));
    QVERIFY(w.bar->isVisible());
    QTest::keyClick(w.form.SerialIn, Qt::Key_Escape); // from the pane as well
    QVERIFY(w.bar->isHidden());
}

// Qt hands a key that a line edit does not use on to its parent widgets, and the pane is among the
// field's ancestors. Page Down is such a key, and without a stop in between it would reach the
// pane.
void FindAndArrivalTest::keysInTheBarNeverEditThePane() {
    Window w({"alpha"});
    QVERIFY(QTest::qWaitForWindowActive(&w.form));
    QTest::keyClick(w.form.SerialIn, Qt::Key_F, Qt::ControlModifier);
    QTest::keyClicks(w.field, QStringLiteral("zz"));
    // Return and Enter are different key codes, the main key and the one on the keypad; both must
    // search.
    QTest::keyClick(w.field, Qt::Key_Return);
    QTest::keyClick(w.field, Qt::Key_Enter);
    QTest::keyClick(w.field, Qt::Key_Delete);
    QTest::keyClick(w.field, Qt::Key_PageDown);
    QCOMPARE(w.form.SerialIn->toPlainText(), QStringLiteral("alpha"));
    QCOMPARE(w.bar->Status(), QStringLiteral("Not found"));
}

// Following is on at the start, off while a match is shown and on again after Escape, without the
// user having to switch it.
void FindAndArrivalTest::aMatchHoldsTheViewUntilTheBarCloses() {
    Window w({"alpha", "beta"});
    QVERIFY(QTest::qWaitForWindowActive(&w.form));
    QVERIFY(w.form.SerialIn->Following());
    QTest::keyClick(w.form.SerialIn, Qt::Key_F, Qt::ControlModifier);
    QTest::keyClicks(w.field, QStringLiteral("alpha"));
    QTest::keyClick(w.field, Qt::Key_Return);
    QVERIFY(!w.form.SerialIn->Following()); // new lines do not scroll the match away
    w.form.SerialIn->AppendLine("received meanwhile");
    QTest::keyClick(w.field, Qt::Key_F3); // goes on from the match, not from the new end
    // There is one "alpha", so going on from it passes the end and selects the same match again,
    // now with the notice.
    QCOMPARE(w.Selection(), std::make_pair(Pos{0, 0}, Pos{0, 5}));
    QVERIFY(w.bar->Status().contains(QStringLiteral("Wrapped")));
    QTest::keyClick(w.field, Qt::Key_Escape);
    QVERIFY(w.form.SerialIn->Following());
}

// The match stays drawn (apart from the selection) while lines arrive, until the bar closes or the
// text is edited; the match's selection is the user's, so arrivals leave it too.
void FindAndArrivalTest::aMatchStaysHighlightedWhileLinesArrive() {
    Window w({"alpha", "beta"});
    QVERIFY(QTest::qWaitForWindowActive(&w.form));
    OutputPane& pane = *w.form.SerialIn;
    QTest::keyClick(&pane, Qt::Key_F, Qt::ControlModifier);
    QTest::keyClicks(w.field, QStringLiteral("beta"));
    QTest::keyClick(w.field, Qt::Key_Return);
    const auto match = std::make_pair(Pos{1, 0}, Pos{1, 4});
    // Found() is the highlight and is kept apart from Anchor() and Caret(); it is empty when
    // nothing is highlighted.
    QCOMPARE(pane.Found(), std::optional(match));
    pane.AppendLine("received meanwhile");
    QCOMPARE(pane.Found(), std::optional(match));
    QVERIFY(pane.HasSelection());
    QTest::keyClick(w.field, Qt::Key_Escape);
    QCOMPARE(pane.Found(), std::nullopt);

    QTest::keyClick(&pane, Qt::Key_F, Qt::ControlModifier);
    QTest::keyClick(w.field, Qt::Key_Return);
    QCOMPARE(pane.Found(), std::optional(match));
    pane.Replace({0, 0}, {0, 1}, "A"); // an edit ends it
    QCOMPARE(pane.Found(), std::nullopt);
}

void FindAndArrivalTest::theBarMovesToTheTopOffAMatchItWouldCover() {
    // Far more lines than the view has rows, so the first and the last line cannot be in view
    // together and each search has to scroll.
    std::vector<std::string> lines(200, "line");
    lines.front() = "first";
    lines.back() = "last";
    Window w(lines);
    QVERIFY(QTest::qWaitForWindowActive(&w.form));
    // Taken before the bar opens, since the viewport is smaller while it is up. The edges of this
    // full view tell at which end the bar lies.
    const QRect view = w.form.SerialIn->viewport()->geometry();
    QTest::keyClick(w.form.SerialIn, Qt::Key_F, Qt::ControlModifier);
    QCOMPARE(w.bar->geometry().bottom(), view.bottom());
    QTest::keyClicks(w.field, QStringLiteral("last"));
    QTest::keyClick(w.field, Qt::Key_Return); // the bottom row
    QCOMPARE(w.bar->geometry().top(), view.top());
    QVERIFY(w.Shown(w.form.SerialIn->Caret()));
    // setText replaces "last"; typed keys would be added to it.
    w.field->setText(QStringLiteral("first"));
    QTest::keyClick(w.field, Qt::Key_Return); // the top row
    QCOMPARE(w.bar->geometry().bottom(), view.bottom());
    QVERIFY(w.Shown(w.form.SerialIn->Caret()));
}

void FindAndArrivalTest::newLinesAndTheCaretStayAboveTheBarWhileFollowing() {
    Window w(std::vector<std::string>(200, "line"));
    QVERIFY(QTest::qWaitForWindowActive(&w.form));
    OutputPane* pane = w.form.SerialIn;
    const QRect view = pane->viewport()->geometry();
    // The caret goes to the end so that Shown(Caret()) speaks of the newest row, the one the bar
    // would cover.
    pane->SetCaret(pane->Store().End());
    QVERIFY(pane->Following());
    QTest::keyClick(pane, Qt::Key_F, Qt::ControlModifier);
    QVERIFY(w.bar->isVisible());
    QVERIFY(w.Shown(pane->Caret())); // the bar opened over the last rows: they moved up

    // The spy is made before the lines are added, so a frame shown early is not missed. The view
    // catches up with appended lines at a frame, not inside AppendLine.
    QSignalSpy shown(pane, &OutputPane::FrameShown);
    for (int i = 0; i < 50; ++i)
        pane->AppendLine("received");
    QVERIFY(shown.wait(20000));
    QVERIFY(w.Shown(pane->Caret()));
    // The rows fill the space above the bar, and the scroll bar counts them.
    const int lineHeight = w.Cell({}).height();
    // bottom() of a QRect is its last pixel row, so one is added to get the first row below the
    // cell. With rows 20 pixels high and 410 pixels above the bar, 20 rows fill 400 and the gap is
    // 10; a gap of 20 or more would mean room for another row.
    const int gap = w.bar->geometry().top() - (w.Cell(pane->Caret()).bottom() + 1);
    QVERIFY2(gap >= 0 && gap < lineHeight, qPrintable(QString::number(gap)));
    QScrollBar* scroll = pane->verticalScrollBar();
    // Whole rows only, by integer division: 410 pixels at 20 each give a page of 20.
    QCOMPARE(scroll->pageStep(), (w.bar->geometry().top() - view.top()) / lineHeight);
    // The window started with 200 lines and got 50 more, so with a page of 20 the largest scroll
    // value would be 230, which puts the last line just above the bar.
    QCOMPARE(scroll->maximum(), static_cast<int>(pane->LineCount()) - scroll->pageStep());

    QTest::keyClick(w.field, Qt::Key_Escape);
    QCOMPARE(pane->viewport()->geometry(), view);
    QCOMPARE(scroll->pageStep(), view.height() / lineHeight);
}

// Each line takes 31 bytes and its line break, 32 in all, so the text before "the end" is
// 48,000,000 bytes long.
void FindAndArrivalTest::aLongSearchRunsInSlices() {
    Window w({});
    const std::string line(31, 'x');
    for (int i = 0; i < 1'500'000; ++i) // 46 MB: more than one slice
        w.form.SerialIn->AppendLine(line);
    w.form.SerialIn->AppendLine("the end");
    // From the top, the search has to read through all those lines before it reaches the only
    // match.
    w.form.SerialIn->SetCaret({});
    QVERIFY(QTest::qWaitForWindowActive(&w.form));
    QTest::keyClick(w.form.SerialIn, Qt::Key_F, Qt::ControlModifier);
    QTest::keyClicks(w.field, QStringLiteral("end"));
    QTest::keyClick(w.field, Qt::Key_Return);
    // Must stand directly after the key press, before events are handled again: QTRY_VERIFY below
    // runs the event loop, and that is where the remaining slices do their work.
    QVERIFY(w.bar->Searching()); // the first slice returned to the event loop
    QCOMPARE(w.bar->Status(), QString::fromUtf8("Searching…"));
    QTRY_VERIFY(!w.bar->Searching());
    QCOMPARE(w.form.SerialIn->Anchor(), (Pos{1'500'000, 4}));
}

// The left edge of the first cell shows whether room for the times is kept beside the text: it
// moves right when they are switched on and returns to exactly the old place when they are off.
void FindAndArrivalTest::arrivalTimesAreOffAtStartAndDrawnBesideTheText() {
    Window w({"one", "two"});
    QAction* show = Action(w.form, QStringLiteral("Show arrival times"));
    QVERIFY(show);
    QVERIFY(show->isCheckable());
    QVERIFY(!show->isChecked());
    const int textLeft = w.form.SerialIn->CellRect({0, 0}).left();

    show->setChecked(true);
    QVERIFY(w.form.SerialIn->CellRect({0, 0}).left() > textLeft);
    w.form.SerialIn->SelectAll();
    QCOMPARE(w.form.SerialIn->SelectedBytes(), std::string("one\ntwo")); // drawn, not in the text
    show->setChecked(false);
    QCOMPARE(w.form.SerialIn->CellRect({0, 0}).left(), textLeft);
}

// Builds a pane of four lines, where 0, 1 and 3 came from the device and 2 was typed, and checks
// the prefix of each in the saved file.
void FindAndArrivalTest::saveWithArrivalTimesPrefixesReceivedLines() {
    test::WindowOnPty w;
    QVERIFY(QTest::qWaitForWindowActive(&w.form));
    w.device.Write("one\ntwo\n");
    // Two line breaks make three lines, the last one empty and open.
    QTRY_COMPARE(w.form.SerialIn->LineCount(), std::size_t{3});
    w.form.SerialIn->SetCaret(w.form.SerialIn->Store().End());
    QTest::keyClicks(w.form.SerialIn, QStringLiteral("typed"));
    QTest::keyClick(w.form.SerialIn, Qt::Key_Return);
    w.device.Write("three");
    QTRY_COMPARE(w.form.SerialIn->Store().Line(3), std::string_view("three"));

    test::TempFolder folder;
    const std::string path = folder.File("timed.txt");
    QSignalSpy finished(&w.form, &TMainForm::SaveFinished);
    // Arranged before trigger(), because the dialog opens while trigger() is running.
    test::AnswerFileDialog(QString::fromStdString(path));
    QAction* save = Action(w.form, QStringLiteral("Save with arrival times"));
    QVERIFY(save);
    save->trigger();
    // The save may be over before trigger() returns. wait() only answers to a new signal, so the
    // ones already caught are looked at first.
    QVERIFY(!finished.isEmpty() || finished.wait(20000));

    const QStringList lines = QString::fromStdString(test::ReadFile(path)).split(QLatin1Char('\n'));
    // Two digits each for hours, minutes and seconds, three for milliseconds, and a blank:
    // "12:34:56.789 " is 13 characters, the 13 used in left() and mid() below.
    const QRegularExpression clock(QStringLiteral("^\\d\\d:\\d\\d:\\d\\d\\.\\d\\d\\d $"));
    QCOMPARE(lines.size(), 4);
    for (int i : {0, 1, 3})
        QVERIFY2(clock.match(lines[i].left(13)).hasMatch(), qPrintable(lines[i]));
    QCOMPARE(lines[0].mid(13), QStringLiteral("one"));
    QCOMPARE(lines[1].mid(13), QStringLiteral("two"));
    // The typed line gets 13 blanks in place of a time, so its text starts in the same column as
    // the others.
    QCOMPARE(lines[2], QString(13, QLatin1Char(' ')) + QStringLiteral("typed")); // typed: no time
    QCOMPARE(lines[3].mid(13), QStringLiteral("three"));
}

// Supplies main() with the application object the widgets need. The .moc line after it is required
// because a class with Q_OBJECT is defined in a .cpp file, so its generated code must be compiled
// where the class is visible.
QTEST_MAIN(FindAndArrivalTest)
#include "find_and_arrival_tests.moc"
