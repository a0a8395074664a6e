// SPDX-License-Identifier: GPL-3.0-or-later
// "Reopen when the device comes back": an unplugged pty, replugged behind a link the test owns.
#include "ModalCatcher.h"
#include "app/FittingLabel.h"
#include "app/ReopenControls.h"
#include "app/TamselMain.h"
#include "link/ComPort.h"
#include "pane/OutputPane.h"
#include "prefs/Preferences.h"
#include "support/PortList.h"
#include "support/Pty.h"
#include "support/TempFolder.h"
#include "support/WindowOnPty.h"

#include <QAction>
#include <QComboBox>
#include <QPushButton>
#include <QTest>
#include <filesystem>
#include <memory>
#include <termios.h>

using namespace tamsel;
namespace fs = std::filesystem;

namespace {

// The window on a port reached through a link in a folder of the test's own, with reopening on.
struct WindowOnLink {
    // The member order matters: the link's path is built from the folder, and members are
    // destroyed in reverse, so the window goes first, while its device, link and folder still
    // exist.
    test::TempFolder folder;
    std::string link = folder.File("ttyTEST0");
    std::unique_ptr<test::Pty> device = std::make_unique<test::Pty>();
    std::unique_ptr<TMainForm> form;
    // Not owned: it is a child of the form and is gone once the form is.
    ReopenControls* reopen = nullptr;

    // The link must lead to the pty before the form is built, because the form is given the link,
    // not the pty's own path, as its one port. SetPlace then points the controls into the
    // temporary folder before a test can open the port.
    WindowOnLink() {
        fs::create_directory(folder.path() / "sys"); // knows no device: the link's path is its identity
        fs::create_symlink(device->path(), link);
        form = std::make_unique<TMainForm>(test::Ports({link}));
        reopen = form->findChild<ReopenControls*>();
        reopen->SetPlace({(folder.path() / "sys").string(), folder.path().string()});
        form->show();
    }
    // create_symlink fails if the name exists, so the old link is removed first; remove takes away
    // the link itself, never its target. For a moment the name is missing, as it is while a real
    // device is unplugged.
    void PointLinkAt(const std::string& target) {
        fs::remove(link);
        fs::create_symlink(target, link);
    }
    QString Status() const { return form->LinkStatus->FullText(); }
};

} // namespace

class ReopenTest : public QObject {
    Q_OBJECT
private slots:
    void theTickIsOffAtFirstAndRemembered();
    void aReturningDeviceIsReopenedAtTheSameRateWithTheGapMarked();
    void aDeviceThatCannotBeOpenedIsShownOnceAndTheWaitGoesOn();
    void closeComEndsTheWait();
};

// The inner block destroys the first window before the file is read, so the checks see what was
// stored and not a live window's state. A second window then has to start with the tick on.
void ReopenTest::theTickIsOffAtFirstAndRemembered() {
    {
        WindowOnLink w;
        QVERIFY(!w.reopen->Action()->isChecked());
        w.reopen->Action()->setChecked(true);
        // A preference chosen after it keeps it: the window writes its one file from one store.
        test::MenuEntry(*w.form->SerialIn, QStringLiteral("Characters"), QStringLiteral("UTF-8"))->trigger();
    }
    Preferences kept(Preferences::DefaultPath());
    // The fallbacks (false here, "latin1" below) differ from the expected values, so a missing
    // entry fails the test instead of passing by default.
    QVERIFY(kept.GetBool(ReopenControls::kPreference, false));
    QCOMPARE(kept.Get("view", "latin1"), std::string("utf8"));
    WindowOnLink again;
    QVERIFY(again.reopen->Action()->isChecked());
    // Puts the tick and the characters back, because the stored choices outlive this window and
    // the next one built would start with them.
    again.reopen->Action()->setChecked(false);
    test::MenuEntry(*again.form->SerialIn, QStringLiteral("Characters"),
                    QStringLiteral("Latin-1 (one character per byte)"))
        ->trigger();
}

void ReopenTest::aReturningDeviceIsReopenedAtTheSameRateWithTheGapMarked() {
    WindowOnLink w;
    test::ModalCatcher catcher;
    w.reopen->Action()->setChecked(true);
    // A rate other than the 115200 a window starts with, so that a reopen that fell back to the
    // starting rate would fail the checks below.
    w.form->BaudRates->setCurrentText(QStringLiteral("57600"));
    w.form->OpenCOM->click();
    QVERIFY(w.form->ComPort1.Connected());
    w.device->Write("before");
    QTRY_COMPARE(w.form->SerialIn->toPlainText(), QStringLiteral("before"));

    // Closing the master side hangs up the terminal the window holds open. The window notices
    // through its event loop, hence the polling check that follows.
    w.device->CloseMaster(); // unplugged
    QTRY_VERIFY2(w.Status().contains(QStringLiteral("is gone; waiting for it to come back")),
                 qPrintable(w.Status()));
    QVERIFY(w.reopen->Waiting());
    auto replugged = std::make_unique<test::Pty>();
    // The window still knows the same path, but it now leads to a different pty.
    w.PointLinkAt(replugged->path());
    QTRY_VERIFY(w.form->ComPort1.Connected());
    QCOMPARE(w.Status(), QString::fromStdString(w.link) + QStringLiteral(" \u00b7 57600 \u00b7 open"));
    termios t{};
    // Both ends of a pty share one set of terminal settings, so the master shows the rate the
    // window set on its side.
    QCOMPARE(::tcgetattr(replugged->master(), &t), 0);
    QCOMPARE(cfgetospeed(&t), speed_t(B57600));
    replugged->Write("after\n");
    const QString link = QString::fromStdString(w.link);
    QTRY_VERIFY(w.form->SerialIn->toPlainText().endsWith(QStringLiteral("after\n")));
    const QStringList lines = w.form->SerialIn->toPlainText().split(QLatin1Char('\n'));
    // Four parts: "before", the mark, "after", and the empty text behind the last LF. "before"
    // came without a line end, so this also shows that the mark starts a line of its own.
    QCOMPARE(lines.size(), 4);
    QCOMPARE(lines[0], QStringLiteral("before"));
    QVERIFY2(lines[1].startsWith(QStringLiteral("--- ") + link + QStringLiteral(" gone at ")),
             qPrintable(lines[1]));
    QVERIFY2(lines[1].endsWith(QStringLiteral(" as ") + link + QStringLiteral(" ---")), qPrintable(lines[1]));
    QCOMPARE(lines[2], QStringLiteral("after"));
    // The mark is the window's own line, drawn apart; the received ones are not.
    QVERIFY(!w.form->SerialIn->OwnLine(0));
    QVERIFY(w.form->SerialIn->OwnLine(1));
    QVERIFY(!w.form->SerialIn->OwnLine(2));
    QVERIFY(catcher.boxes.isEmpty()); // no modal report while waiting
    QVERIFY(!w.reopen->Waiting());
}

// The link first leads to something that opens as a file but is no terminal, then to a real pty.
// The failed attempt must leave the wait running, or the second change of the link would go
// unnoticed.
void ReopenTest::aDeviceThatCannotBeOpenedIsShownOnceAndTheWaitGoesOn() {
    WindowOnLink w;
    test::ModalCatcher catcher;
    w.reopen->Action()->setChecked(true);
    w.form->OpenCOM->click();
    w.device->CloseMaster();
    QTRY_VERIFY(w.reopen->Waiting());
    w.PointLinkAt("/dev/null"); // there, but no serial line
    QTRY_VERIFY(w.Status().contains(QStringLiteral("is back but cannot be opened: Unable to open com port")));
    QVERIFY(w.Status().endsWith(QStringLiteral("still waiting")));
    QVERIFY(w.reopen->Waiting());
    auto replugged = std::make_unique<test::Pty>();
    w.PointLinkAt(replugged->path());
    QTRY_VERIFY(w.form->ComPort1.Connected());
    QVERIFY(catcher.boxes.isEmpty());
}

// Runs once with the close button and once by unticking, with a new window and device for each;
// both ways must give the same plain "closed" status.
void ReopenTest::closeComEndsTheWait() {
    for (bool byUnticking : {false, true}) {
        WindowOnLink w;
        w.reopen->Action()->setChecked(true);
        w.form->OpenCOM->click();
        w.device->CloseMaster();
        QTRY_VERIFY(w.reopen->Waiting());
        if (byUnticking)
            w.reopen->Action()->setChecked(false);
        else
            w.form->Button1->click();
        QVERIFY(!w.reopen->Waiting());
        QCOMPARE(w.Status(), QStringLiteral("closed"));
        auto replugged = std::make_unique<test::Pty>();
        w.PointLinkAt(replugged->path());
        // Nothing is expected to happen, so there is no condition to poll for; the event loop runs
        // for 100 ms to give an unwanted reopen its chance.
        QTest::qWait(100);
        QVERIFY(!w.form->ComPort1.Connected());
    }
}

QTEST_MAIN(ReopenTest)
#include "reopen_tests.moc"
