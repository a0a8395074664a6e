// SPDX-License-Identifier: GPL-3.0-or-later
// The views over the received bytes: Latin-1 and UTF-8, colours, chosen in the pane's menu or
// on the command line, remembered; what copy, save, the keys, typing and sending give in each.
#include "app/CharacterViews.h"
#include "app/CommandLine.h"
#include "app/StartOptions.h"
#include "find/FindBar.h"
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
const std::string kKept = "\x1B[0;32mI (12) main: 23.5 \xC2\xB0"
                          "C \xE4\xB8\xAD\x1B[0m\n\xFF end\n";

QAction* MenuEntry(OutputPane& pane, const QString& text) {
    for (QAction* a : pane.actions())
        if (a->menu() && a->text() == QStringLiteral("Characters"))
            for (QAction* entry : a->menu()->actions())
                if (entry->text() == text) return entry;
    return nullptr;
}

void Receive(WindowOnPty& w, const std::string& bytes) {
    const std::size_t lines = std::count(bytes.begin(), bytes.end(), '\n');
    w.device.Write(bytes);
    QTRY_COMPARE(w.form.SerialIn->LineCount(), lines + 1);
}

void RemovePreferences() {
    std::filesystem::remove(Preferences::DefaultPath());
    std::filesystem::remove(Preferences::DefaultPath() + ".bad");
}

std::string PreferenceFile() {
    return std::filesystem::exists(Preferences::DefaultPath()) ? test::ReadFile(Preferences::DefaultPath())
                                                               : std::string("(none)");
}

} // namespace

class CharacterViewTest : public QObject {
    Q_OBJECT
private slots:
    void init() { RemovePreferences(); }
    void aFirstStartShowsOneCharacterPerByte();
    void theChosenViewIsRememberedForTheNextStart();
    void theCommandLineChoosesForThisRunOnly();
    void aDamagedPreferenceFileStartsWithTheDefaultAndIsKept();
    void copyAndTextAreAsShownAndSaveIsAsKept_data();
    void copyAndTextAreAsShownAndSaveIsAsKept();
    void findMatchesTheCharactersShown();
    void theCaretMovesByCharacter();
    void typingInTheUtf8ViewStoresUtf8();
    void aSendInTheUtf8ViewReachesTheDeviceAsUtf8();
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

void CharacterViewTest::theChosenViewIsRememberedForTheNextStart() {
    {
        WindowOnPty w;
        MenuEntry(*w.form.SerialIn, QStringLiteral("UTF-8"))->trigger();
        QCOMPARE(w.form.Views().Current(), View::Utf8);
        QVERIFY2(w.form.Views().Colours(), "on by default in the UTF-8 view");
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
    QCOMPARE(PreferenceFile(), std::string("colours=off\nview=utf8\n"));
}

void CharacterViewTest::theCommandLineChoosesForThisRunOnly() {
    WindowOnPty w;
    const CommandLineResult command =
        ParseCommandLine({QStringLiteral("tamsel"), QStringLiteral("--view"), QStringLiteral("utf8"),
                          QStringLiteral("--colours=off")});
    QVERIFY(!command.IsError());
    ApplyStartOptions(w.form, command.options);
    QCOMPARE(w.form.SerialIn->Rule(), (CellRule{true, false}));
    QCOMPARE(PreferenceFile(), std::string("(none)"));
}

void CharacterViewTest::aDamagedPreferenceFileStartsWithTheDefaultAndIsKept() {
    std::filesystem::create_directories(std::filesystem::path(Preferences::DefaultPath()).parent_path());
    test::WriteFile(Preferences::DefaultPath(), "\x01\x02garbage");
    {
        WindowOnPty w;
        QVERIFY(w.form.SerialIn->Rule().Plain());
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
    QTest::newRow("Latin-1") << QString() << false
                             << QString::fromLatin1("\x1B[0;32mI (12) main: 23.5 \xC2\xB0"
                                                    "C \xE4\xB8\xAD\x1B[0m\n\xFF end\n");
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
    if (w.form.Views().Colours() != colours) MenuEntry(pane, QStringLiteral("Colours"))->trigger();
    pane.Clear();
    Receive(w, kFixture);
    QCOMPARE(pane.toPlainText(), shown);
    pane.SelectAll();
    pane.Copy();
    QCOMPARE(QApplication::clipboard()->text(), shown);

    test::TempFolder folder;
    const QString path = QString::fromStdString(folder.File("out.txt"));
    QSignalSpy finished(&w.form, &TMainForm::SaveFinished);
    w.form.SaveOutputTo(path);
    QVERIFY(!finished.isEmpty() || finished.wait(20000));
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
    pane.SetCaret({});
    auto* field = pane.findChild<FindBar*>()->findChild<QLineEdit*>();
    QTest::keyClick(&pane, Qt::Key_F, Qt::ControlModifier);
    field->setText(QString::fromUtf8("\xC2\xB0"
                                     "C \xE4\xB8\xAD"));
    QTest::keyClick(field, Qt::Key_Return);
    QCOMPARE(pane.Anchor(), (OutputPane::Pos{0, 25}));
    QCOMPARE(pane.Caret(), (OutputPane::Pos{0, 32}));
    QCOMPARE(QString::fromUtf8(pane.ShownText(pane.SelectionStart(), pane.SelectionEnd())), field->text());
}

void CharacterViewTest::theCaretMovesByCharacter() {
    WindowOnPty w(WindowOnPty::Port::Closed);
    OutputPane& pane = *w.form.SerialIn;
    MenuEntry(pane, QStringLiteral("UTF-8"))->trigger();
    pane.setFocus();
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
    QCOMPARE(right, (std::vector<std::size_t>{0, 1, 3, 11, 14, 15, 15, 15}));
    for (int i = 0; i < 6; ++i) {
        QTest::keyClick(&pane, Qt::Key_Left);
        left.push_back(pane.Caret().col);
    }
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
    w.form.SerialOut->setText(QString::fromUtf8("\xC2\xB5s \xE2\x82\xAC \xF0\x9F\x98\x80"));
    w.form.Send_btn->click();
    const std::string sent = "\xC2\xB5s \xE2\x82\xAC \xF0\x9F\x98\x80\n";
    QCOMPARE(w.device.Read(sent.size()), sent);
    QVERIFY(w.form.SerialOut->text().isEmpty());
}

QTEST_MAIN(CharacterViewTest)
#include "character_view_tests.moc"
