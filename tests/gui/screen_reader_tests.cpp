// SPDX-License-Identifier: GPL-3.0-or-later
// What a screen reader and a reading user need: panels that read as panes, a caret and a selection
// that arriving lines leave where the user put them, new lines and status changes told.
#include "ModalCatcher.h"
#include "access/Announcer.h"
#include "find/FindBar.h"
#include "pane/FollowHeldMark.h"
#include "pane/OutputPane.h"
#include "pane/SpokenLines.h"
#include "support/WindowOnPty.h"

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QMouseEvent>
#include <QSignalSpy>
#include <QTest>

using namespace tamsel;
using Pos = OutputPane::Pos;

namespace {

// The window on a pty with the lines `lines` received and shown.
struct Receiving : test::WindowOnPty {
    // A shortcut to the base's form, which is fully built before this member is set.
    OutputPane* pane = form.SerialIn;

    // Waits for the window to be active first, since key presses and shortcuts in the tests depend
    // on it.
    explicit Receiving(const std::string& lines) {
        QVERIFY(QTest::qWaitForWindowActive(&form));
        Receive(lines);
    }
    // Lets the device send `lines` (each ending in LF) and waits until the pane shows them.
    void Receive(const std::string& lines) {
        // The spy is set up before the write, so a frame shown while the line count is still being
        // polled is not missed.
        QSignalSpy shown(pane, &OutputPane::FrameShown);
        // Each LF adds one line after the open one. An empty pane has no open line yet, so the
        // first text adds one more: "alpha\nbravo\n" gives 0 + 2 + 1 = 3 lines, the last one
        // empty, and a further "charlie\n" gives 3 + 1 = 4.
        const std::size_t expected = pane->LineCount() +
                                     static_cast<std::size_t>(std::count(lines.begin(), lines.end(), '\n')) +
                                     (pane->LineCount() == 0 ? 1 : 0);
        device.Write(lines);
        QTRY_COMPARE(pane->LineCount(), expected);
        // The store can be ahead of the screen. Without a frame so far, this waits for one, so
        // that cell positions and the caret are checked against what is shown.
        if (shown.isEmpty()) QVERIFY(shown.wait());
    }
    // Aims one pixel inside the cell's left edge, so the position hit is the one before that
    // character. The event goes straight to the viewport and is handled before this returns.
    void Mouse(QEvent::Type type, Pos at, Qt::MouseButtons buttons) {
        const QRect cell = pane->CellRect(at);
        const QPointF point(cell.left() + 1, cell.center().y());
        QMouseEvent event(type, point, pane->viewport()->mapToGlobal(point), Qt::LeftButton, buttons, {});
        QApplication::sendEvent(pane->viewport(), &event);
    }
    // The release passes no buttons because a mouse event carries the state after it: the left one
    // is already up.
    void Drag(Pos from, Pos to) {
        Mouse(QEvent::MouseButtonPress, from, Qt::LeftButton);
        Mouse(QEvent::MouseMove, to, Qt::LeftButton);
        Mouse(QEvent::MouseButtonRelease, to, Qt::NoButton);
    }
    // A press and release on one cell, so the caret moves there and nothing is selected.
    void Click(Pos at) { Drag(at, at); }
    QString Line(std::size_t line) const { return QString::fromLatin1(pane->Store().Line(line)); }
    // Looks the announcer up by object name, as the form has more than one; the result is null if
    // none has that name.
    Announcer* Notices(const char* name) const {
        return form.findChild<Announcer*>(QString::fromLatin1(name));
    }
};

// Numbered(43, 12) gives "alarm 43" to "alarm 54", each with the LF that Receive counts.
std::string Numbered(int from, int count) {
    std::string lines;
    for (int i = from; i < from + count; ++i)
        lines += "alarm " + std::to_string(i) + "\n";
    return lines;
}

} // namespace

class ScreenReaderTest : public QObject {
    Q_OBJECT
private slots:
    void panelsReadAsPanes();
    void aSelectionSurvivesArrivingLinesAndCopies_data();
    void aSelectionSurvivesArrivingLinesAndCopies();
    void aKeyTypedOnAClickedLineLandsThere_data();
    void aKeyTypedOnAClickedLineLandsThere();
    void scrollLockWhileHeldFollowsFromTheEnd();
    void followingMovesTheCaretOnlyWhenNothingHoldsIt();
    void theNewestLineIsReadOnRequest();
    void newLinesAreToldOnlyWhenAskedAtMostOnceASecond();
    void noticesWithinTheGapWaitAndOnlyTheLatestIsSpoken();
    void statusChangesAreTold();
    void meterReadingsAreTold();
};

void ScreenReaderTest::panelsReadAsPanes() {
    test::WindowOnPty w(test::WindowOnPty::Port::Closed);
    const QWidget* panels[] = {w.form.TopPanel, w.form.SourcePanel, w.form.MainPanel, w.form.SensorPanel,
                               w.form.SerialIn->findChild<FindBar*>()};
    for (const QWidget* panel : panels) {
        QVERIFY(panel);
        // The query takes a non-const QObject, hence the cast; the panel isn't changed.
        QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(const_cast<QWidget*>(panel));
        QVERIFY(iface);
        QCOMPARE(iface->role(), QAccessible::Pane);
    }
    // The pane itself stays a text a screen reader edits.
    QCOMPARE(QAccessible::queryAccessibleInterface(w.form.SerialIn)->role(), QAccessible::EditableText);
}

// Crosses the two follow states with the two ways to select, as both must give the same selection.
void ScreenReaderTest::aSelectionSurvivesArrivingLinesAndCopies_data() {
    QTest::addColumn<bool>("follow");
    QTest::addColumn<bool>("byMouse");
    QTest::newRow("following, mouse") << true << true;
    QTest::newRow("following, Shift+keys") << true << false;
    QTest::newRow("not following, mouse") << false << true;
    QTest::newRow("not following, Shift+keys") << false << false;
}

void ScreenReaderTest::aSelectionSurvivesArrivingLinesAndCopies() {
    QFETCH(bool, follow);
    QFETCH(bool, byMouse);
    Receiving r("alpha\nbravo\ncharlie\n");
    // The pane starts out following, so one press turns it off.
    if (!follow) QTest::keyClick(r.pane, Qt::Key_ScrollLock);
    auto* mark = r.pane->findChild<FollowHeldMark*>();
    QVERIFY(mark);
    QVERIFY(!mark->isVisible());
    if (byMouse) {
        r.Drag({1, 0}, {1, 5});
    } else {
        QTest::keyClick(r.pane, Qt::Key_Up);
        QTest::keyClick(r.pane, Qt::Key_Up);
        QTest::keyClick(r.pane, Qt::Key_End, Qt::ShiftModifier);
    }
    QCOMPARE(r.pane->SelectionStart(), (Pos{1, 0}));
    QCOMPARE(r.pane->SelectionEnd(), (Pos{1, 5}));
    for (int i = 0; i < 5; ++i)
        r.Receive(Numbered(i * 4, 4));
    QCOMPARE(r.pane->SelectionStart(), (Pos{1, 0}));
    QCOMPARE(r.pane->SelectionEnd(), (Pos{1, 5}));
    // A hold exists only where there is a follow to suspend; with following off, neither the state
    // nor the mark may appear.
    QCOMPARE(r.pane->FollowHeld(), follow);
    QCOMPARE(mark->isVisible(), follow);
    QTest::keyClick(r.pane, Qt::Key_C, Qt::ControlModifier);
    QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("bravo"));

    // Back at the end, following goes on.
    QTest::keyClick(r.pane, Qt::Key_End, Qt::ControlModifier);
    QVERIFY(!r.pane->FollowHeld());
    QVERIFY(!mark->isVisible());
    // Turns following on again for the rows that switched it off, so the last check, the caret at
    // the end after a new line, holds for every row.
    if (!follow) QTest::keyClick(r.pane, Qt::Key_ScrollLock);
    r.Receive("after\n");
    QCOMPARE(r.pane->Caret(), r.pane->Store().End());
}

void ScreenReaderTest::aKeyTypedOnAClickedLineLandsThere_data() {
    QTest::addColumn<bool>("follow");
    QTest::newRow("following") << true;
    QTest::newRow("not following") << false;
}

// The click puts the caret between "al" and "pha". "h" makes "alhpha", then "i" makes "alhipha"
// with the caret at column 4. Lines arrive before each key, so a caret that had moved to the end
// would put the letters on the last line, which has to stay empty.
void ScreenReaderTest::aKeyTypedOnAClickedLineLandsThere() {
    QFETCH(bool, follow);
    Receiving r("alpha\nbravo\n");
    if (!follow) QTest::keyClick(r.pane, Qt::Key_ScrollLock);
    r.Click({0, 2});
    r.Receive("charlie\n");
    QTest::keyClick(r.pane, Qt::Key_H);
    r.Receive(Numbered(0, 3));
    QTest::keyClick(r.pane, Qt::Key_I);
    QCOMPARE(r.Line(0), QStringLiteral("alhipha"));
    QCOMPARE(r.Line(2), QStringLiteral("charlie"));
    QCOMPARE(r.Line(5), QStringLiteral("alarm 2"));
    QCOMPARE(r.Line(6), QStringLiteral(""));
    QCOMPARE(r.pane->Caret(), (Pos{0, 4}));
}

// While a selection holds the follow, Scroll Lock doesn't turn following off: it drops the
// selection, ends the hold and moves the caret to the end. The next press, with nothing held,
// turns it off.
void ScreenReaderTest::scrollLockWhileHeldFollowsFromTheEnd() {
    Receiving r("alpha\nbravo\n");
    r.Drag({0, 1}, {1, 2});
    QVERIFY(r.pane->FollowHeld());
    QTest::keyClick(r.pane, Qt::Key_ScrollLock);
    QVERIFY(r.pane->Following());
    QVERIFY(!r.pane->FollowHeld());
    QVERIFY(!r.pane->HasSelection());
    QCOMPARE(r.pane->Caret(), r.pane->Store().End());
    r.Receive("charlie\n");
    QCOMPARE(r.pane->Caret(), r.pane->Store().End());
    QTest::keyClick(r.pane, Qt::Key_ScrollLock); // and off again
    QVERIFY(!r.pane->Following());
}

// Up and Down alone don't hold the follow: the caret goes to the end, as it always did.
void ScreenReaderTest::followingMovesTheCaretOnlyWhenNothingHoldsIt() {
    Receiving r("alpha\nbravo\n");
    QTest::keyClick(r.pane, Qt::Key_Up);
    QVERIFY(!r.pane->FollowHeld());
    r.Receive("charlie\n");
    QCOMPARE(r.pane->Caret(), r.pane->Store().End());
    QTest::keyClicks(r.pane, QStringLiteral("hi")); // typed on the open line, at the end
    QVERIFY(!r.pane->FollowHeld());
    r.Receive("yo\n");
    QCOMPARE(r.Line(3), QStringLiteral("hiyo"));
    QCOMPARE(r.pane->Caret(), r.pane->Store().End());
}

void ScreenReaderTest::theNewestLineIsReadOnRequest() {
    Receiving r("one\ntwo\n");
    auto* spoken = r.pane->findChild<SpokenLines*>();
    QVERIFY(spoken);
    QCOMPARE(spoken->ReadNewestAction()->shortcut(), QKeySequence(QStringLiteral("Ctrl+L")));
    QTest::keyClick(r.pane, Qt::Key_L, Qt::ControlModifier);
    QCOMPARE(spoken->NewestNotices()->Spoken(), QStringLiteral("two"));
    // Written directly, since Receive waits by counting line ends and this text has none.
    r.device.Write("thr");
    QTRY_COMPARE(r.Line(2), QStringLiteral("thr"));
    QTest::keyClick(r.pane, Qt::Key_L, Qt::ControlModifier);
    QCOMPARE(spoken->NewestNotices()->Spoken(), QStringLiteral("thr"));
    r.form.Clear_btn->click();
    QTest::keyClick(r.pane, Qt::Key_L, Qt::ControlModifier);
    QCOMPARE(spoken->NewestNotices()->Spoken(), QStringLiteral("no lines"));
    QCOMPARE(r.pane->LineCount(), 0u); // reading adds nothing
}

// Covers speaking switched off, a first notice that comes alone, a burst summed up in one notice,
// and switching off again.
void ScreenReaderTest::newLinesAreToldOnlyWhenAskedAtMostOnceASecond() {
    Receiving r("quiet\n");
    auto* spoken = r.pane->findChild<SpokenLines*>();
    QVERIFY(!spoken->SpeakNewLinesAction()->isChecked());
    QVERIFY(r.pane->actions().contains(spoken->SpeakNewLinesAction()));
    QCOMPARE(spoken->SpeakNewLinesAction()->text(), QStringLiteral("Speak new lines"));
    Announcer* notices = spoken->NewLineNotices();
    QSignalSpy spoke(notices, &Announcer::Spoke);
    r.Receive("still quiet\n");
    QCOMPARE(spoke.count(), 0);

    spoken->SpeakNewLinesAction()->setChecked(true);
    r.Receive("alarm 42\n");
    QTRY_COMPARE(spoke.count(), 1);
    // The first index picks the emission, the second its argument.
    QCOMPARE(spoke[0][0].toString(), QStringLiteral("alarm 42"));
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(notices);
    QCOMPARE(iface->role(), QAccessible::Notification);
    QCOMPARE(iface->text(QAccessible::Name), QStringLiteral("alarm 42"));

    r.Receive(Numbered(43, 12)); // within the second after the last notice they wait, then are summed up
    // The second notice waits for the gap to pass, so the timeout is well above a second.
    QTRY_COMPARE_WITH_TIMEOUT(spoke.count(), 2, 5000);
    QCOMPARE(spoke.count(), 2);
    QCOMPARE(spoke[1][0].toString(), QStringLiteral("12 new lines, last: alarm 54"));

    spoken->SpeakNewLinesAction()->setChecked(false);
    r.Receive("unsaid\n");
    // Longer than the one-second gap, so a notice that was merely held back would have come by
    // now.
    QTest::qWait(1200);
    QCOMPARE(spoke.count(), 2);
}

// Uses an announcer alone, without a pane. The first text is spoken inside Say itself; "second" is
// then replaced by "third" while waiting, so two notices come from three calls.
void ScreenReaderTest::noticesWithinTheGapWaitAndOnlyTheLatestIsSpoken() {
    QWidget window;
    // Declared after its parent window, so it is destroyed first and the parent doesn't try to
    // delete an object on the stack.
    Announcer notices(&window, std::chrono::seconds(1));
    QSignalSpy spoke(&notices, &Announcer::Spoke);
    notices.Say(QStringLiteral("first"));
    notices.Say(QStringLiteral("second"));
    notices.Say(QStringLiteral("third"));
    QCOMPARE(spoke.count(), 1);
    QCOMPARE(notices.Spoken(), QStringLiteral("first"));
    QVERIFY(notices.Waiting());
    // Runs the event loop, without which the waiting notice could not come due.
    QVERIFY(spoke.wait(5000));
    QCOMPARE(spoke.count(), 2);
    QCOMPARE(notices.Spoken(), QStringLiteral("third"));
    QVERIFY(!notices.Waiting());
}

void ScreenReaderTest::statusChangesAreTold() {
    auto link = std::make_unique<test::WindowOnPty>(test::WindowOnPty::Port::Closed);
    TMainForm& form = link->form;
    auto* notices = form.findChild<Announcer*>(QStringLiteral("StatusNotices"));
    QVERIFY(notices);
    QVERIFY(notices->Spoken().isEmpty()); // the status at start-up is the window's, read with it
    form.OpenCOM->click();
    // Checked without polling: the notice has to be there when the click returns. The parts are
    // joined with commas.
    QCOMPARE(notices->Spoken(),
             QString::fromStdString(link->device.path()) + QStringLiteral(", 115200, open"));
    form.Button1->click();
    QCOMPARE(notices->Spoken(), QStringLiteral("closed"));
    form.OpenCOM->click();
    // In place before the unplugging, because the lost port is reported in a message box that
    // would otherwise wait for a user.
    test::ModalCatcher catcher;
    link->device.CloseMaster(); // unplugged
    QTRY_COMPARE(notices->Spoken(), QStringLiteral("closed"));
    QTRY_COMPARE(catcher.boxes.size(), 1);
}

void ScreenReaderTest::meterReadingsAreTold() {
    Receiving r("before\n");
    auto* notices = r.form.findChild<Announcer*>(QStringLiteral("ReadingNotices"));
    QVERIFY(notices);
    // Switches to meter mode, where a line such as "a:12" is taken as a reading.
    r.form.Meter_btn->click();
    r.device.Write("a:12\r\n");
    QTRY_COMPARE(notices->Spoken(), QStringLiteral("reading 12"));
    r.device.Write("a:13\r\na:14\r\n"); // within the second: only the latest is told
    // The display follows at once while the notice still waits for its gap, so 14 shows here
    // before it is told below.
    QTRY_COMPARE(r.form.Instant->text(), QStringLiteral("14"));
    QTRY_COMPARE_WITH_TIMEOUT(notices->Spoken(), QStringLiteral("reading 14"), 5000);
}

QTEST_MAIN(ScreenReaderTest)
#include "screen_reader_tests.moc"
