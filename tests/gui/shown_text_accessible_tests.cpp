// SPDX-License-Identifier: GPL-3.0-or-later
// The UTF-8 and colour views as a screen reader meets them, through QAccessible: the text as
// shown (characters, escapes hidden), offsets in UTF-16 units both ways, words and characters,
// the change events a client keeps its copy by, and the lines spoken.
#include "pane/OutputPane.h"
#include "pane/OutputPaneAccessible.h"
#include "pane/SpokenLines.h"
#include "text/Cells.h"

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

constexpr CellRule kUtf8Colours{true, true};

struct SeenEvent {
    QAccessible::Event type;
    int position = -1;
    QString text;
};
std::vector<SeenEvent> g_events;
QObject* g_watched = nullptr;

void Record(QAccessibleEvent* event) {
    if (event->object() != g_watched) return;
    if (event->type() == QAccessible::TextInserted) {
        const auto* e = static_cast<QAccessibleTextInsertEvent*>(event);
        g_events.push_back({event->type(), e->changePosition(), e->textInserted()});
    } else if (event->type() == QAccessible::TextRemoved) {
        const auto* e = static_cast<QAccessibleTextRemoveEvent*>(event);
        g_events.push_back({event->type(), e->changePosition(), e->textRemoved()});
    }
}

// As if an assistive client listened (Qt's own accessibility tests do the same).
void SetActive(bool active) {
    QGuiApplicationPrivate::platformIntegration()->accessibility()->setActive(active);
}

// Lines of a coloured UTF-8 log: °, µ, CJK, a character above U+FFFF, an invalid byte, a
// combining accent, an escape that is no colour.
const std::vector<std::string> kLines = {
    "\x1B[0;32mI (123) main: temp=23.5 \xC2\xB0"
    "C\x1B[0m",
    "\x1B[0;33mW (130) adc: 12 \xC2\xB5s late\x1B[0m",
    "\xE6\xB8\xA9\xE5\xBA\xA6 ok \xF0\x9F\x98\x80 x",
    "bad \xFF byte\x1B[2K, cafe\xCC\x81",
    "",
    "last",
};

struct Fixture {
    OutputPane pane;
    QAccessibleInterface* iface = nullptr;
    QAccessibleTextInterface* text = nullptr;
    QString shown; // as copy gives it

    explicit Fixture(CellRule rule = kUtf8Colours) {
        pane.resize(400, 200);
        pane.show();
        if (!QTest::qWaitForWindowActive(&pane)) return;
        pane.setFocus();
        pane.SetRule(rule);
        for (const std::string& line : kLines)
            pane.AppendLine(line);
        shown = pane.toPlainText();
        iface = QAccessible::queryAccessibleInterface(&pane);
        text = iface ? iface->textInterface() : nullptr;
    }
    // The offset of a position as the shown text before it counts.
    int Offset(Pos pos) const { return static_cast<int>(QString::fromUtf8(pane.ShownText({}, pos)).size()); }
};

} // namespace

class ShownTextAccessibleTest : public QObject {
    Q_OBJECT
private slots:
    void cleanup();
    void textIsTheShownText();
    void everyRangeMatchesTheShownText();
    void everyCaretStopRoundTrips();
    void charactersAndWordsAreShownOnes();
    void clientCopyFollowsChangesAndViews();
    void spokenLinesAreShownText();
};

void ShownTextAccessibleTest::cleanup() {
    QAccessible::installUpdateHandler(nullptr);
    SetActive(false);
    g_events.clear();
    g_watched = nullptr;
}

void ShownTextAccessibleTest::textIsTheShownText() {
    Fixture f;
    QVERIFY(f.text);
    QCOMPARE(f.text->text(0, -1), f.shown);
    QCOMPARE(f.text->characterCount(), f.shown.size());
    f.pane.SelectAll();
    f.pane.Copy();
    QCOMPARE(f.text->text(0, -1), QApplication::clipboard()->text());
    QVERIFY(f.shown.startsWith(QStringLiteral("I (123) main: temp=23.5 \u00B0C\n")));
    QVERIFY(f.shown.contains(QStringLiteral("12 \u00B5s late")));
    QVERIFY(f.shown.contains(QStringLiteral("\u6E29\u5EA6 ok \U0001F600 x")));
    QVERIFY(f.shown.contains(QStringLiteral("bad \u00FF byte, cafe\u0301"))); // the byte as its number
    QVERIFY(!f.shown.contains(QChar(0x1B)));
    QVERIFY(!f.shown.contains(QChar(0xC2))); // no "Â°"
}

void ShownTextAccessibleTest::everyRangeMatchesTheShownText() {
    Fixture f;
    QVERIFY(f.text);
    const int count = static_cast<int>(f.shown.size());
    auto inPair = [&](int at) { return at < count && f.shown.at(at).isLowSurrogate(); };
    for (int start = 0; start <= count; ++start)
        for (int end = start; end <= count; ++end)
            if (!inPair(start) && !inPair(end) && f.text->text(start, end) != f.shown.mid(start, end - start))
                QFAIL(qPrintable(QStringLiteral("text(%1, %2)").arg(start).arg(end)));
}

void ShownTextAccessibleTest::everyCaretStopRoundTrips() {
    Fixture f;
    QVERIFY(f.text);
    for (std::size_t line = 0; line < kLines.size(); ++line) {
        int previous = -1;
        for (std::size_t col = 0;; col = NextStop(kLines[line], col, kUtf8Colours)) {
            const Pos pos{line, col};
            const int offset = f.Offset(pos);
            f.pane.SetCaret(pos);
            QCOMPARE(f.text->cursorPosition(), offset);
            if (offset != previous) { // a trailing escape shares its offset with the stop before it
                f.text->setCursorPosition(offset);
                QCOMPARE(f.pane.Caret(), pos);
            }
            previous = offset;
            if (col == kLines[line].size()) break;
        }
    }
}

void ShownTextAccessibleTest::charactersAndWordsAreShownOnes() {
    Fixture f;
    QVERIFY(f.text);
    int start = 0, end = 0;
    const int degree = static_cast<int>(f.shown.indexOf(QChar(0xB0)));
    QCOMPARE(f.text->textAtOffset(degree, QAccessible::CharBoundary, &start, &end), QStringLiteral("\u00B0"));
    const int face = static_cast<int>(f.shown.indexOf(QStringLiteral("\U0001F600")));
    QCOMPARE(f.text->textAtOffset(face, QAccessible::CharBoundary, &start, &end),
             QStringLiteral("\U0001F600"));
    QCOMPARE(end - start, 2);
    const int cjk = static_cast<int>(f.shown.indexOf(QChar(0x6E29)));
    QCOMPARE(f.text->textAtOffset(cjk + 1, QAccessible::WordBoundary, &start, &end),
             QStringLiteral("\u6E29\u5EA6"));
    const int micro = static_cast<int>(f.shown.indexOf(QChar(0xB5)));
    QCOMPARE(f.text->textAtOffset(micro, QAccessible::WordBoundary, &start, &end), QStringLiteral("\u00B5s"));
    QCOMPARE(f.text->textAtOffset(micro, QAccessible::ParagraphBoundary, &start, &end),
             QStringLiteral("W (130) adc: 12 \u00B5s late\n"));
}

// A client that keeps its own copy from the events alone ends with the pane's text, through
// received lines, an edit, typing and a change of view.
void ShownTextAccessibleTest::clientCopyFollowsChangesAndViews() {
    Fixture f;
    QVERIFY(f.text);
    g_watched = &f.pane;
    QAccessible::installUpdateHandler(Record);
    SetActive(true);
    QSignalSpy frames(&f.pane, &OutputPane::FrameShown);
    QVERIFY(frames.wait());
    const QString start = f.text->text(0, -1);
    g_events.clear();

    f.pane.ExtendLastLine(" \xE2\x9C\x93");
    f.pane.AppendLine("\x1B[31mE (9) \xE2\x82\xAC\x1B[0m");
    QVERIFY(frames.wait());
    f.pane.Replace({2, 0}, {2, 7}, "\xC2\xB0");
    f.pane.SetCaret({0, f.pane.Store().LineLength(0)});
    QTest::keyClick(&f.pane, Qt::Key_Backspace);
    f.pane.SetRule({});
    f.pane.AppendLine("more");
    QVERIFY(frames.wait());
    f.pane.SetRule(kUtf8Colours);
    f.pane.AppendLine("\xC2\xB5");
    QVERIFY(frames.wait());
    QCoreApplication::processEvents();

    QString copy = start;
    for (const SeenEvent& e : g_events) {
        if (e.type == QAccessible::TextInserted) copy.insert(e.position, e.text);
        if (e.type == QAccessible::TextRemoved) copy.remove(e.position, e.text.size());
    }
    QCOMPARE(copy, f.text->text(0, -1));
    QCOMPARE(copy, f.pane.toPlainText());
}

void ShownTextAccessibleTest::spokenLinesAreShownText() {
    Fixture f;
    auto* spoken = new SpokenLines(&f.pane);
    QCOMPARE(spoken->NewestLine(), QStringLiteral("last"));
    f.pane.AppendLine("\x1B[0;31mE (7) temp: 99 \xC2\xB0"
                      "C\x1B[0m");
    QCOMPARE(spoken->NewestLine(), QStringLiteral("E (7) temp: 99 \u00B0C"));
    // A long line is cut at a character's start, not inside its sequence.
    std::string longLine(199, 'a');
    longLine += "\xC2\xB0 tail";
    f.pane.AppendLine(longLine);
    QCOMPARE(spoken->NewestLine(), QString(199, QLatin1Char('a')));
}

QTEST_MAIN(ShownTextAccessibleTest)
#include "shown_text_accessible_tests.moc"
