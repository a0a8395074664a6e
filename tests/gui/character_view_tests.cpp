// SPDX-License-Identifier: GPL-3.0-or-later
// The views over the received bytes: Latin-1 and UTF-8, colours, chosen in the pane's menu or
// on the command line, remembered; what copy, save, the keys, typing and sending give in each.
#include "app/CharacterViews.h"
#include "app/CommandLine.h"
#include "app/StartOptions.h"
#include "find/FindBar.h"
#include "pane/AnsiColours.h"
#include "pane/OutputPane.h"
#include "prefs/Preferences.h"
#include "support/TempFolder.h"
#include "support/WindowOnPty.h"
#include "text/Cells.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QSignalSpy>
#include <QTest>
#include <cmath>
#include <cstdio>
#include <filesystem>

using namespace tamsel;
using test::WindowOnPty;
using View = CharacterViews::View;

namespace {

// An ESP-IDF-like line: a level colour, a tag, a degree sign and a CJK character; then a byte
// that is no UTF-8 and a line the device ended with CR LF.
const std::string kFixture = "\x1B[0;32mI (12) main: 23.5 \xC2\xB0"
                             "C \xE4\xB8\xAD\x1B[0m\r\n\xFF end\n";
// What a save of kFixture must write: the CR before the first LF is gone, while the escapes, the
// UTF-8 bytes and the stray FF stay as received. The literal is split before the C because C is a
// hex digit and would be read as part of \xB0.
const std::string kKept = "\x1B[0;32mI (12) main: 23.5 \xC2\xB0"
                          "C \xE4\xB8\xAD\x1B[0m\n\xFF end\n";

QAction* MenuEntry(OutputPane& pane, const QString& text) {
    return test::MenuEntry(pane, QStringLiteral("Characters"), text);
}

// Sends the bytes through the pty and waits until the pane has them all. The pane must be empty
// beforehand, since the wait compares its total line count.
void Receive(WindowOnPty& w, const std::string& bytes) {
    // The open line after the last LF counts too: kFixture has two LFs and gives three lines.
    const std::size_t lines = std::count(bytes.begin(), bytes.end(), '\n');
    w.device.Write(bytes);
    // The bytes arrive through the event loop, which this macro keeps running while it waits. A
    // plain comparison would look too early.
    QTRY_COMPARE(w.form.SerialIn->LineCount(), lines + 1);
}

// Removes the set-aside copy as well, so a .bad file seen later was made by the test that looks at
// it. Removing a file that does not exist is no error.
void RemovePreferences() {
    std::filesystem::remove(Preferences::DefaultPath());
    std::filesystem::remove(Preferences::DefaultPath() + ".bad");
}

// A missing file reads as "(none)", which keeps it apart from an empty one.
std::string PreferenceFile() {
    return std::filesystem::exists(Preferences::DefaultPath()) ? test::ReadFile(Preferences::DefaultPath())
                                                               : std::string("(none)");
}

} // namespace

// Qt Test runs the private slots as tests. A slot ending in _data only supplies the rows for the
// test of the same name.
class CharacterViewTest : public QObject {
    Q_OBJECT
private slots:
    // Qt Test calls this before each test function and each data row, so a view remembered by one
    // does not change the first start seen by the next.
    void init() { RemovePreferences(); }
    void aFirstStartShowsOneCharacterPerByte();
    void theChosenViewIsRememberedForTheNextStart();
    void theCommandLineChoosesForThisRunOnly();
    void aDamagedPreferenceFileStartsWithTheDefaultAndIsKept();
    void copyAndTextAreAsShownAndSaveIsAsKept_data();
    void copyAndTextAreAsShownAndSaveIsAsKept();
    void findMatchesTheCharactersShown();
    void findMatchesAcrossAHiddenColourChange();
    void theCaretMovesByCharacter();
    void typingInTheUtf8ViewStoresUtf8();
    void aSendInTheUtf8ViewReachesTheDeviceAsUtf8();
    void coloursStayReadableOnDarkAndLightPalettes();
    void aByteOfNoSequenceIsABoxAndColoursArePainted();
};

void CharacterViewTest::aFirstStartShowsOneCharacterPerByte() {
    WindowOnPty w;
    QCOMPARE(w.form.Views().Current(), View::Latin1);
    QVERIFY(!w.form.Views().Colours());
    QVERIFY(w.form.SerialIn->Rule().Plain());
    QVERIFY(MenuEntry(*w.form.SerialIn, QStringLiteral("Latin-1 (one character per byte)"))->isChecked());
    QVERIFY(!MenuEntry(*w.form.SerialIn, QStringLiteral("Colours"))->isChecked());
    QCOMPARE(PreferenceFile(), std::string("(none)")); // nothing written until the user chooses
}

// Plays three starts of the program. The scopes destroy each window before the next is built, so
// what the next one shows comes from the preference file.
void CharacterViewTest::theChosenViewIsRememberedForTheNextStart() {
    {
        WindowOnPty w;
        MenuEntry(*w.form.SerialIn, QStringLiteral("UTF-8"))->trigger();
        QCOMPARE(w.form.Views().Current(), View::Utf8);
        QVERIFY2(w.form.Views().Colours(), "on by default in the UTF-8 view");
        // The first flag of CellRule is UTF-8, the second colours. Choosing the view sets both
        // here, although only the view was picked.
        QCOMPARE(w.form.SerialIn->Rule(), (CellRule{true, true}));
    }
    {
        WindowOnPty w;
        QCOMPARE(w.form.Views().Current(), View::Utf8);
        QVERIFY(MenuEntry(*w.form.SerialIn, QStringLiteral("UTF-8"))->isChecked());
        MenuEntry(*w.form.SerialIn, QStringLiteral("Colours"))->trigger(); // off
        QCOMPARE(w.form.SerialIn->Rule(), (CellRule{true, false}));
    }
    WindowOnPty w;
    QCOMPARE(w.form.SerialIn->Rule(), (CellRule{true, false}));
    // Both settings are in the file because both were chosen. After a choice of the view alone,
    // the damaged-file test finds just the view line.
    QCOMPARE(PreferenceFile(), std::string("colours=off\nview=utf8\n"));
}

void CharacterViewTest::theCommandLineChoosesForThisRunOnly() {
    WindowOnPty w;
    // One option has its value as a separate argument and the other after an equals sign, so both
    // spellings are covered.
    const CommandLineResult command =
        ParseCommandLine({QStringLiteral("tamsel"), QStringLiteral("--view"), QStringLiteral("utf8"),
                          QStringLiteral("--colours=off")});
    QVERIFY(!command.IsError());
    ApplyStartOptions(w.form, command.options);
    QCOMPARE(w.form.SerialIn->Rule(), (CellRule{true, false}));
    // The options changed the rule of the open window but must not reach the file, or the next
    // start would take them up.
    QCOMPARE(PreferenceFile(), std::string("(none)"));
}

void CharacterViewTest::aDamagedPreferenceFileStartsWithTheDefaultAndIsKept() {
    // On a fresh account the folder may not exist yet, and writing the damaged file needs it.
    std::filesystem::create_directories(std::filesystem::path(Preferences::DefaultPath()).parent_path());
    test::WriteFile(Preferences::DefaultPath(), "\x01\x02garbage");
    {
        WindowOnPty w;
        QVERIFY(w.form.SerialIn->Rule().Plain());
        // Starting with a damaged file leaves it as it is. The choice of a view below is what
        // moves the old bytes to the .bad file and writes a new one.
        QCOMPARE(PreferenceFile(), std::string("\x01\x02garbage"));
        MenuEntry(*w.form.SerialIn, QStringLiteral("UTF-8"))->trigger();
    }
    QCOMPARE(test::ReadFile(Preferences::DefaultPath() + ".bad"), std::string("\x01\x02garbage"));
    QCOMPARE(PreferenceFile(), std::string("view=utf8\n"));
}

void CharacterViewTest::copyAndTextAreAsShownAndSaveIsAsKept_data() {
    QTest::addColumn<QString>("entry"); // the menu entry chosen, or "" for the first start
    QTest::addColumn<bool>("colours");
    QTest::addColumn<QString>("shown");
    // fromLatin1 makes one character of each byte, so the degree sign's C2 B0 is two characters
    // here. The CR is missing from the expected text in all three rows.
    QTest::newRow("Latin-1") << QString() << false
                             << QString::fromLatin1("\x1B[0;32mI (12) main: 23.5 \xC2\xB0"
                                                    "C \xE4\xB8\xAD\x1B[0m\n\xFF end\n");
    // The stray FF is expected as U+00FF, written C3 BF in this literal. Text and copy give that
    // character even though the pane paints the byte as a box.
    QTest::newRow("UTF-8 with colours") << QStringLiteral("UTF-8") << true
                                        << QString::fromUtf8("I (12) main: 23.5 \xC2\xB0"
                                                             "C \xE4\xB8\xAD\n\xC3\xBF end\n");
    QTest::newRow("UTF-8, escapes shown") << QStringLiteral("UTF-8") << false
                                          << QString::fromUtf8("\x1B[0;32mI (12) main: 23.5 \xC2\xB0"
                                                               "C \xE4\xB8\xAD\x1B[0m\n\xC3\xBF end\n");
}

void CharacterViewTest::copyAndTextAreAsShownAndSaveIsAsKept() {
    QFETCH(QString, entry);
    QFETCH(bool, colours);
    QFETCH(QString, shown);
    WindowOnPty w;
    OutputPane& pane = *w.form.SerialIn;
    if (!entry.isEmpty()) MenuEntry(pane, entry)->trigger();
    // The view has to be chosen first, because choosing UTF-8 also turns colours on. This line
    // therefore acts only in the row with escapes shown, where it turns them off again.
    if (w.form.Views().Colours() != colours) MenuEntry(pane, QStringLiteral("Colours"))->trigger();
    // Receive counts the pane's lines from an empty start, so anything already there would upset
    // its wait.
    pane.Clear();
    Receive(w, kFixture);
    QCOMPARE(pane.toPlainText(), shown);
    pane.SelectAll();
    pane.Copy();
    QCOMPARE(QApplication::clipboard()->text(), shown);

    test::TempFolder folder;
    const QString path = QString::fromStdString(folder.File("out.txt"));
    // The spy must exist before the save begins, or a signal sent at once would be missed.
    QSignalSpy finished(&w.form, &TMainForm::SaveFinished);
    w.form.SaveOutputTo(path);
    // wait() looks for a further signal, so an already recorded one has to be checked first.
    // Otherwise a quick save would run into the timeout.
    QVERIFY(!finished.isEmpty() || finished.wait(20000));
    // The saved bytes are the same in every row, whatever the view shows.
    QCOMPARE(test::ReadFile(path.toStdString()), kKept);
}

void CharacterViewTest::findMatchesTheCharactersShown() {
    WindowOnPty w(WindowOnPty::Port::Closed);
    OutputPane& pane = *w.form.SerialIn;
    QVERIFY(QTest::qWaitForWindowActive(&w.form));
    MenuEntry(pane, QStringLiteral("UTF-8"))->trigger();
    pane.Clear();
    pane.AppendLine("\x1B[0;32mI (12) main: 23.5 \xC2\xB0"
                    "C \xE4\xB8\xAD\x1B[0m");
    // Puts the caret at the very start, where the search begins.
    pane.SetCaret({});
    auto* field = pane.findChild<FindBar*>()->findChild<QLineEdit*>();
    QTest::keyClick(&pane, Qt::Key_F, Qt::ControlModifier);
    field->setText(QString::fromUtf8("\xC2\xB0"
                                     "C \xE4\xB8\xAD"));
    QTest::keyClick(field, Qt::Key_Return);
    // Columns are stored bytes: the colour escape takes 7 and "I (12) main: 23.5 " takes 18, which
    // makes 25. The match is 2 bytes for the degree sign, 2 for the C and the space and 3 for the
    // CJK character, so it ends at 32.
    QCOMPARE(pane.Anchor(), (OutputPane::Pos{0, 25}));
    QCOMPARE(pane.Caret(), (OutputPane::Pos{0, 32}));
    QCOMPARE(QString::fromUtf8(pane.ShownText(pane.SelectionStart(), pane.SelectionEnd())), field->text());
}

void CharacterViewTest::findMatchesAcrossAHiddenColourChange() {
    WindowOnPty w(WindowOnPty::Port::Closed);
    OutputPane& pane = *w.form.SerialIn;
    MenuEntry(pane, QStringLiteral("UTF-8"))->trigger(); // colours on
    pane.Clear();
    pane.AppendLine("I (5) main: \x1B[32mrea\x1B[1mdy\x1B[0m");
    pane.SetCaret({});
    auto* field = pane.findChild<FindBar*>()->findChild<QLineEdit*>();
    QTest::keyClick(&pane, Qt::Key_F, Qt::ControlModifier);
    field->setText(QStringLiteral("ready"));
    QTest::keyClick(field, Qt::Key_Return);
    // The text before the first escape has 12 bytes and the escape 5, so "rea" starts at 17. The
    // second escape fills 20 to 23 and "dy" ends at 26.
    QCOMPARE(pane.Anchor(), (OutputPane::Pos{0, 17}));
    QCOMPARE(pane.Caret(), (OutputPane::Pos{0, 26}));
    // The selection spans nine stored bytes, but the escape inside it is left out of the shown
    // text.
    QCOMPARE(pane.ShownText(pane.SelectionStart(), pane.SelectionEnd()), QByteArray("ready"));
}

void CharacterViewTest::theCaretMovesByCharacter() {
    WindowOnPty w(WindowOnPty::Port::Closed);
    OutputPane& pane = *w.form.SerialIn;
    MenuEntry(pane, QStringLiteral("UTF-8"))->trigger();
    pane.setFocus();
    // The stops by byte: a at 0, the degree sign at 1, the red escape at 3, the CJK character at
    // 8, e with its combining accent at 11, the stray FF at 14 and the end at 15. The literal is
    // split before the e, which would otherwise be read as a hex digit.
    const std::string line = "a\xC2\xB0\x1B[31m\xE4\xB8\xAD"
                             "e\xCC\x81\xFF";
    pane.Clear();
    pane.AppendLine(line);
    pane.SetCaret({0, 0});
    std::vector<std::size_t> right{0}, left;
    for (int i = 0; i < 7; ++i) {
        QTest::keyClick(&pane, Qt::Key_Right);
        right.push_back(pane.Caret().col);
    }
    // From 3 the caret goes straight to 11, over the escape and the character after it together.
    // The e and its accent are one step, from 11 to 14. The last two presses find the caret at the
    // end and leave it there.
    QCOMPARE(right, (std::vector<std::size_t>{0, 1, 3, 11, 14, 15, 15, 15}));
    for (int i = 0; i < 6; ++i) {
        QTest::keyClick(&pane, Qt::Key_Left);
        left.push_back(pane.Caret().col);
    }
    // The way back uses the same stops. The sixth press, at the start of the text, changes
    // nothing.
    QCOMPARE(left, (std::vector<std::size_t>{14, 11, 3, 1, 0, 0}));
    // Backspace and Delete take one character, all its bytes, and leave the colour before it.
    pane.SetCaret({0, 11});
    QTest::keyClick(&pane, Qt::Key_Backspace);
    QCOMPARE(std::string(pane.Store().Line(0)), std::string("a\xC2\xB0\x1B[31me\xCC\x81\xFF"));
    QTest::keyClick(&pane, Qt::Key_Delete);
    QCOMPARE(std::string(pane.Store().Line(0)), std::string("a\xC2\xB0\x1B[31m\xFF"));
}

// Types `text` as a keyboard would give it (QTest::keyClicks takes ASCII only).
void Type(OutputPane& pane, const QString& text) {
    // The key is unknown and carries no modifier, so what is typed can come only from the text.
    // sendEvent delivers at once, so the event may live on the stack.
    QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, text);
    QApplication::sendEvent(&pane, &press);
}

void CharacterViewTest::typingInTheUtf8ViewStoresUtf8() {
    WindowOnPty w(WindowOnPty::Port::Closed);
    OutputPane& pane = *w.form.SerialIn;
    pane.Clear();
    pane.setFocus();
    Type(pane, QString::fromUtf8("\xC2\xB0\xE2\x82\xAC"));
    QCOMPARE(std::string(pane.Store().Line(0)), std::string("\xB0")); // Latin-1: the euro sign has no byte
    MenuEntry(pane, QStringLiteral("UTF-8"))->trigger();
    pane.Clear();
    Type(pane, QString::fromUtf8("\xC2\xB0\xE2\x82\xAC"));
    QCOMPARE(std::string(pane.Store().Line(0)), std::string("\xC2\xB0\xE2\x82\xAC"));
}

void CharacterViewTest::aSendInTheUtf8ViewReachesTheDeviceAsUtf8() {
    WindowOnPty w;
    MenuEntry(*w.form.SerialIn, QStringLiteral("UTF-8"))->trigger();
    w.form.Terminator->setCurrentText(QStringLiteral("LF"));
    // The last character lies outside the basic plane and is a surrogate pair in a QString. It
    // must reach the device as one four-byte sequence, not as two halves encoded apart.
    w.form.SerialOut->setText(QString::fromUtf8("\xC2\xB5s \xE2\x82\xAC \xF0\x9F\x98\x80"));
    w.form.Send_btn->click();
    const std::string sent = "\xC2\xB5s \xE2\x82\xAC \xF0\x9F\x98\x80\n";
    QCOMPARE(w.device.Read(sent.size()), sent);
    QVERIFY(w.form.SerialOut->text().isEmpty());
}

// A weighted sum from 0 for black to 1 for white, with green counting most and blue least. It uses
// the colour values as they stand, without undoing gamma.
double Lightness(const QColor& c) {
    return 0.2126 * c.redF() + 0.7152 * c.greenF() + 0.0722 * c.blueF();
}

// Every standard colour, bright or not, bold or dim, and a few of the 256 and 24-bit ones,
// as text on the pane's base, on a dark and on a light palette; inverse too.
void CharacterViewTest::coloursStayReadableOnDarkAndLightPalettes() {
    for (const bool dark : {false, true}) {
        QPalette palette;
        palette.setColor(QPalette::Base, dark ? QColor(0x1E, 0x1E, 0x1E) : QColor(Qt::white));
        palette.setColor(QPalette::Text, dark ? QColor(0xE0, 0xE0, 0xE0) : QColor(Qt::black));
        std::vector<std::uint32_t> foregrounds;
        // Goes through 1 to 17 one by one and then 34, 51 and so on up to 255. It leaves out 0,
        // the default colour, which is checked after the loop.
        for (std::uint32_t n = 1; n <= 256; n += n < 17 ? 1 : 17)
            foregrounds.push_back(n);
        foregrounds.push_back(Attributes::kRgb | 0x000000);
        foregrounds.push_back(Attributes::kRgb | 0xFFFFFF);
        foregrounds.push_back(Attributes::kRgb | 0xFFFF00);
        for (const std::uint32_t fg : foregrounds)
            for (const std::uint8_t flags :
                 {std::uint8_t{0}, std::uint8_t{Attributes::Bold}, std::uint8_t{Attributes::Dim},
                  std::uint8_t{Attributes::Inverse}}) {
                const CellColours c = ColoursFor({fg, 0, flags}, palette);
                // An invalid background means the cell paints none of its own and the pane's base
                // shows through. The contrast has to be measured against what is really behind the
                // text.
                const QColor behind = c.background.isValid() ? c.background : palette.color(QPalette::Base);
                // The dark base has a lightness of about 0.12, so text straight on it needs about
                // 0.41 or more. On white it may reach 0.71 at most.
                QVERIFY2(std::abs(Lightness(c.text) - Lightness(behind)) >= 0.29,
                         qPrintable(QStringLiteral("%1 palette, colour %2, flags %3")
                                        .arg(dark ? "dark" : "light")
                                        .arg(fg, 0, 16)
                                        .arg(flags)));
            }
        QCOMPARE(ColoursFor({}, palette).text, palette.color(QPalette::Text));
        QVERIFY(!ColoursFor({}, palette).background.isValid());
    }
}

namespace {

// Pixels of a cell's leftmost column that differ clearly from the background: a box's edge
// fills most of it, a letter little of it.
int EdgeInk(const QImage& image, QRect cell, QColor background) {
    // QRect's bottom() is its last row, not one past it, so the loop runs up to and including it
    // and the result can reach the cell's height.
    int ink = 0;
    for (int y = cell.top(); y <= cell.bottom(); ++y)
        if (qAbs(qGray(image.pixel(cell.left(), y)) - qGray(background.rgb())) > 60) ++ink;
    return ink;
}

bool HasRed(const QImage& image, QRect cell) {
    for (int y = cell.top(); y <= cell.bottom(); ++y)
        for (int x = cell.left(); x <= cell.right(); ++x) {
            const QColor c = image.pixelColor(x, y);
            // Red has to lead both other channels by more than 80, so black, white and grey text
            // or its smoothed edges do not count.
            if (c.red() > c.green() + 80 && c.red() > c.blue() + 80) return true;
        }
    return false;
}

} // namespace

void CharacterViewTest::aByteOfNoSequenceIsABoxAndColoursArePainted() {
    OutputPane pane;
    pane.resize(400, 100);
    pane.show();
    QVERIFY(QTest::qWaitForWindowExposed(&pane));
    // Stored columns: A at 0, the stray FF at 1, the red escape at 2 to 6, X at 7, the reset at 8
    // to 11 and Y at 12. CellRect is asked with these columns whatever the view.
    pane.AppendLine("A\xFF\x1B[31mX\x1B[0mY");
    const QColor base = pane.palette().color(QPalette::Base);
    // Grabs the viewport rather than the whole pane, so the cell rectangles are looked up in the
    // picture without a frame or scroll bars.
    const auto shot = [&] { return pane.viewport()->grab().toImage(); };
    const QImage latin1 = shot();
    const QRect ff = pane.CellRect({0, 1});
    QVERIFY(EdgeInk(latin1, ff, base) < ff.height() / 2); // the letter y with diaeresis
    // X has its place here too, but the default rule does not apply the escape before it, so
    // nothing in its cell is red.
    QVERIFY(!HasRed(latin1, pane.CellRect({0, 7})));

    // From here on the rectangles are asked for again, because cells after the hidden escape move
    // to the left.
    pane.SetRule(CellRule{true, true});
    const QImage utf8 = shot();
    QVERIFY(EdgeInk(utf8, pane.CellRect({0, 1}), base) >= ff.height() / 2); // a box
    QVERIFY(EdgeInk(utf8, pane.CellRect({0, 0}), base) < ff.height() / 2);  // A
    QVERIFY(HasRed(utf8, pane.CellRect({0, 7})));                           // X, red
    QVERIFY(!HasRed(utf8, pane.CellRect({0, 12})));                         // Y, after the reset
    QCOMPARE(pane.CellRect({0, 7}).left(), pane.CellRect({0, 2}).left());   // the escape takes no cell
}

// Supplies main with a QApplication and runs the slots. The class is declared in this source file,
// so its moc output has to be included after it.
QTEST_MAIN(CharacterViewTest)
#include "character_view_tests.moc"
