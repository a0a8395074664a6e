// SPDX-License-Identifier: GPL-3.0-or-later
// The "Line" submenu of the output pane: its ticks, resets and break, the modem lines in the
// status, and a port without modem lines.
#include "ModalCatcher.h"
#include "app/FittingLabel.h"
#include "app/LineMenu.h"
#include "app/PortControls.h"
#include "app/TamselMain.h"
#include "link/ComPort.h"
#include "pane/OutputPane.h"
#include "support/FakeModemLines.h"
#include "support/Pty.h"
#include "support/WindowOnPty.h"

#include <QAction>
#include <QComboBox>
#include <QMenu>
#include <QTest>

using namespace tamsel;

namespace {

// Searches only the actions attached to the widget itself, for one that has a submenu and the
// exact text "Line". Returns null when there is none, so the tests verify the result before using
// it.
QMenu* LineSubmenu(QWidget* pane) {
    for (QAction* action : pane->actions())
        if (action->menu() && action->text() == QStringLiteral("Line")) return action->menu();
    return nullptr;
}

// Returns the first entry in menu order whose text begins with the given prefix, or null. The
// prefix has to be long enough to tell entries apart: "Reset the device (" alone would fit both
// resets.
QAction* Entry(QMenu* menu, const QString& startsWith) {
    for (QAction* action : menu->actions())
        if (action->text().startsWith(startsWith)) return action;
    return nullptr;
}

// A port with fake modem lines and the controls the menu works with, outside the window.
struct PortWithLineMenu {
    // Declaration order matters. MakeLines runs while port is being initialised and uses log and
    // lines, so both come before it. The widgets follow window, their parent, so they are
    // destroyed before it and it does not delete them itself.
    test::Pty device;
    test::FakeLines::Log log;
    test::FakeLines* lines;
    TComPort port;
    QWidget window;
    QComboBox ports{&window}, rates{&window};
    FittingLabel status{QRect(0, 0, 400, 20), &window};
    QWidget pane{&window};
    PortControls controls;
    LineMenu menu;
    QStringList reported;

    // A task posted from the thread of qApp runs at once; from another thread it is queued until
    // the event loop runs.
    PortWithLineMenu()
        : port([](std::function<void()> task) { QMetaObject::invokeMethod(qApp, std::move(task)); },
               MakeLines()),
          controls(
              port, [this] { return std::vector<std::string>{device.path()}; }, &ports, &rates, &status,
              &window),
          menu(port, controls, &pane, &window, [this](const std::function<void()>& run) {
              // The menu runs its actions through this wrapper, so the text of a thrown exception
              // lands in reported, where a test can check that it stayed empty.
              try {
                  run();
              } catch (const std::exception& e) {
                  reported << QString::fromUtf8(e.what());
              }
          }) {
        rates.addItem(QStringLiteral("115200"));
        controls.Rescan();
    }

    std::unique_ptr<ModemLines> MakeLines() {
        // The raw pointer is taken before ownership leaves with the return value; it stays usable
        // only while the receiver keeps the object.
        auto fake = std::make_unique<test::FakeLines>(&log);
        lines = fake.get();
        return fake;
    }
};

} // namespace

// The first two tests work on PortWithLineMenu, where the log shows each line change in order; the
// third needs the real window on a pseudo-terminal.
class LineMenuTest : public QObject {
    Q_OBJECT
private slots:
    void ticksAndEntriesDriveTheLines();
    void changesOfTheInputLinesShowInTheStatus();
    void aPortWithoutModemLinesShowsTheEntriesDisabledWithTheReason();
};

void LineMenuTest::ticksAndEntriesDriveTheLines() {
    PortWithLineMenu p;
    QMenu* menu = LineSubmenu(&p.pane);
    QVERIFY(menu);
    QVERIFY(!Entry(menu, "Reset the device (DTR")->isEnabled()); // closed
    QCOMPARE(Entry(menu, "Send break")->toolTip(), QStringLiteral("Open the port first."));
    Entry(menu, "DTR on")->trigger(); // remembered for the open
    QVERIFY(p.log.empty());
    QVERIFY(p.controls.Open());
    // The DTR tick made while closed is applied by Open, and RTS goes off because no RTS entry is
    // ticked.
    QCOMPARE(p.log, (test::FakeLines::Log{"DTR on", "RTS off"}));
    QVERIFY(Entry(menu, "DTR on")->isChecked());
    p.log.clear();
    Entry(menu, "RTS on")->trigger();
    Entry(menu, "RTS off")->trigger(); // the other RTS tick takes over
    QVERIFY(!Entry(menu, "RTS on")->isChecked());
    QVERIFY(Entry(menu, "RTS off")->isChecked());
    Entry(menu, "RTS off")->trigger(); // unticked: RTS while sending again
    QCOMPARE(p.port.RtsChoice(), std::nullopt);
    Entry(menu, "Reset the device (EN/IO0")->trigger();
    Entry(menu, "Send break")->trigger();
    // The three RTS triggers give the first three entries. The reset gives the next seven, of
    // which the last two, "DTR on" and "RTS off", bring back the ticked state. The break comes
    // last.
    QCOMPARE(p.log, (test::FakeLines::Log{"RTS on", "RTS off", "RTS off", "DTR off", "RTS on", "hold 100 ms",
                                          "DTR off", "RTS off", "DTR on", "RTS off", "break"}));
    QVERIFY(p.reported.isEmpty());
    // The keys work without the menu open.
    QCOMPARE(Entry(menu, "DTR on")->shortcut(), QKeySequence(QStringLiteral("Ctrl+Shift+D")));
    QVERIFY(p.window.actions().contains(Entry(menu, "DTR on")));
}

void LineMenuTest::changesOfTheInputLinesShowInTheStatus() {
    PortWithLineMenu p;
    QVERIFY(p.controls.Open());
    const QString path = QString::fromStdString(p.device.path());
    QCOMPARE(p.status.FullText(), path + QStringLiteral(" \u00b7 115200 \u00b7 open")); // nothing changed yet
    // Two bits are set, yet the status then names all four input lines, with DSR and RI as off.
    p.lines->Change(TIOCM_CTS | TIOCM_CD);
    QTRY_COMPARE(p.status.FullText(),
                 path + QStringLiteral(" \u00b7 115200 \u00b7 open \u00b7 CTS on, DSR off, DCD on, RI off"));
    p.controls.Close();
    QCOMPARE(p.status.FullText(), QStringLiteral("closed"));
    QVERIFY(p.controls.Open()); // a new connection starts without the old state
    QCOMPARE(p.status.FullText(), path + QStringLiteral(" \u00b7 115200 \u00b7 open"));
}

void LineMenuTest::aPortWithoutModemLinesShowsTheEntriesDisabledWithTheReason() {
    test::WindowOnPty w;
    test::ModalCatcher catcher;
    QMenu* menu = LineSubmenu(w.form.SerialIn);
    QVERIFY(menu);
    // Stands in for opening the menu: whatever is connected to the signal runs, without a popup
    // that would wait for the user.
    emit menu->aboutToShow();
    for (const char* entry :
         {"DTR on", "RTS on", "RTS off", "Reset the device (DTR", "Reset the device (EN"}) {
        QAction* action = Entry(menu, QString::fromLatin1(entry));
        QVERIFY2(action && !action->isEnabled(), entry);
        QVERIFY2(action->toolTip().contains(QStringLiteral("no modem lines")), entry);
    }
    // Break is left out of the list above because it needs no modem line and stays usable here.
    QVERIFY(Entry(menu, "Send break")->isEnabled());
    Entry(menu, "Send break")->trigger();
    // The shortcut of the disabled "DTR on" entry must do nothing: no message box, and the port
    // stays connected.
    QTest::keyClick(w.form.SerialIn, Qt::Key_D, Qt::ControlModifier | Qt::ShiftModifier);
    QTest::qWait(20);
    QVERIFY(catcher.boxes.isEmpty());
    QVERIFY(w.form.ComPort1.Connected());
}

QTEST_MAIN(LineMenuTest)
#include "line_menu_tests.moc"
