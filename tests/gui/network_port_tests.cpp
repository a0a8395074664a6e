// SPDX-License-Identifier: GPL-3.0-or-later
// Ports on other machines in the window: typed through the port list's menu and remembered, and
// opened through a real ser2net on loopback.
#include "ModalCatcher.h"
#include "app/FittingLabel.h"
#include "app/NetworkPorts.h"
#include "app/ReopenControls.h"
#include "app/TamselMain.h"
#include "link/ComPort.h"
#include "pane/OutputPane.h"
#include "prefs/Preferences.h"
#include "support/NetServers.h"
#include "support/PortList.h"

#include <QAction>
#include <QComboBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <cerrno>
#include <memory>

using namespace tamsel;

namespace {

// Runs the network port features through the window: names are added, remembered and forgotten
// through NetworkPorts, and connections are opened with the window's buttons against servers on
// loopback. Window holds a shown form with one fake entry in its port list, so a test can build
// several in turn. The preferences outlive the form, which lets one test check what a later window
// remembers; it forgets the names it added before it ends. Servers are started before Open COM is
// clicked, and the outcome is read from the status label, the pane and the message boxes caught.
struct Window {
    std::unique_ptr<TMainForm> form = std::make_unique<TMainForm>(test::Ports({"/dev/ttyFAKE0"}));
    // Must stay below the form, as members are initialised in the order they are declared and this
    // one looks inside it.
    NetworkPorts* net = form->findChild<NetworkPorts*>();
    Window() { form->show(); }
    // The full text is used so that a comparison does not depend on how much of it the label has
    // room to show.
    QString Status() const { return form->LinkStatus->FullText(); }
    bool Listed(const QString& name) const { return form->COMports->findText(name) >= 0; }
};

} // namespace

class NetworkPortTest : public QObject {
    Q_OBJECT
private slots:
    void aTypedPortIsSelectedRememberedAndForgotten();
    void aMalformedNameIsRefusedWithTheForm();
    void anRfc2217PortOpensAtTheChosenRateAndReceives();
    void aRawTcpPortSaysTheRateDoesNotApply();
    void aRefusedConnectionFailsOpenComWithAHint();
    void aLostServerIsConnectedAgainWhenReopenIsOn();
    void theWindowRunsWhileItWaitsAndCloseComCancels();
};

void NetworkPortTest::aTypedPortIsSelectedRememberedAndForgotten() {
    const QString name = QStringLiteral("rfc2217://127.0.0.1:2001");
    {
        Window w;
        // Add answers with an empty string when it takes the name and with the reason when it does
        // not. The leading spaces are dropped, as the next check shows.
        QCOMPARE(w.net->Add(QStringLiteral("  ") + name), QString());
        QCOMPARE(w.form->COMports->currentText(), name);
        // A rescan builds the list afresh, so the remembered names have to be put back after it.
        w.form->Rescan_btn->click();
        QVERIFY(w.Listed(name)); // the list's own entries come first, then the remembered ones
        QCOMPARE(w.form->COMports->itemText(0), QStringLiteral("/dev/ttyFAKE0"));
        const QString other = QStringLiteral("tcp://[::1]:4000");
        QCOMPARE(w.net->Add(other), QString());
        w.net->Forget(other); // gone at once, from the list and the preferences
        QVERIFY(!w.Listed(other));
        QCOMPARE(w.net->Remembered(), QStringList{name});
    }
    // The first window is gone by now, so this reads what was really stored. With one name
    // remembered, the stored value is that name alone.
    Preferences kept(Preferences::DefaultPath());
    QCOMPARE(kept.Get(NetworkPorts::kPreference, ""), name.toStdString());
    {
        Window again;
        QVERIFY(again.Listed(name));
        again.net->Forget(name);
        QVERIFY(!again.Listed(name));
    }
    Window third;
    QVERIFY(!third.Listed(name));
}

void NetworkPortTest::aMalformedNameIsRefusedWithTheForm() {
    Window w;
    // The name has a host but no port number. The refusal must show the expected form, and nothing
    // may be remembered.
    const QString refused = w.net->Add(QStringLiteral("tcp://rack7"));
    QVERIFY2(refused.contains(QStringLiteral("rfc2217://HOST:PORT")), qPrintable(refused));
    QVERIFY(w.net->Remembered().isEmpty());
}

void NetworkPortTest::anRfc2217PortOpensAtTheChosenRateAndReceives() {
    test::Ser2net server(test::Ser2net::Mode::Rfc2217);
    Window w;
    test::ModalCatcher catcher;
    const QString url = QString::fromStdString(server.Url());
    w.form->SelectPort(url);
    w.form->BaudRates->setCurrentText(QStringLiteral("57600"));
    w.form->OpenCOM->click();
    QVERIFY(w.form->ComPort1.Connected());
    QVERIFY2(
        w.Status().startsWith(url + QStringLiteral(" \u00b7 57600 \u00b7 open \u00b7 line state unknown")),
        qPrintable(w.Status()));
    // Bytes are written only once the server has its device end ready.
    QVERIFY(server.WaitForDevice());
    server.Device().Write("over the network\n");
    QTRY_COMPARE(w.form->SerialIn->toPlainText(), QStringLiteral("over the network\n"));
    QVERIFY(catcher.boxes.isEmpty());
}

void NetworkPortTest::aRawTcpPortSaysTheRateDoesNotApply() {
    test::Ser2net server(test::Ser2net::Mode::RawTcp);
    Window w;
    const QString url = QString::fromStdString(server.Url());
    w.form->SelectPort(url);
    w.form->OpenCOM->click();
    QVERIFY(w.form->ComPort1.Connected());
    // The status has no rate in it, unlike the RFC 2217 one, where the chosen 57600 comes right
    // after the name.
    QCOMPARE(w.Status(), url + QStringLiteral(" \u00b7 open \u00b7 raw TCP, the rate list does not apply"));
}

void NetworkPortTest::aRefusedConnectionFailsOpenComWithAHint() {
    Window w;
    test::ModalCatcher catcher;
    // Nobody listens on this port, so the connection is refused at once instead of timing out.
    const QString url = QStringLiteral("tcp://127.0.0.1:%1").arg(test::FreeLoopbackPort());
    w.form->SelectPort(url);
    w.form->OpenCOM->click();
    QTRY_COMPARE(catcher.boxes.size(), 1);
    // The number comes from the platform's own errno constant, which keeps the test free of a
    // fixed value.
    QCOMPARE(catcher.boxes[0].text,
             url + QStringLiteral(": Unable to open com port (win error code: %1)").arg(ECONNREFUSED));
    QVERIFY2(catcher.boxes[0].informative.contains(QStringLiteral("is the server running")),
             qPrintable(catcher.boxes[0].informative));
    QVERIFY(!w.form->ComPort1.Connected());
    QCOMPARE(w.Status(), QStringLiteral("closed"));
}

void NetworkPortTest::aLostServerIsConnectedAgainWhenReopenIsOn() {
    auto server = std::make_unique<test::Ser2net>(test::Ser2net::Mode::Rfc2217);
    // Kept so that the second server can listen on the same port, since the window goes on trying
    // the same address.
    const int port = server->Port();
    Window w;
    test::ModalCatcher catcher;
    auto* reopen = w.form->findChild<ReopenControls*>();
    reopen->Action()->setChecked(true);
    const QString url = QString::fromStdString(server->Url());
    w.form->SelectPort(url);
    w.form->OpenCOM->click();
    QVERIFY(w.form->ComPort1.Connected());
    server->Kill();
    QTRY_VERIFY2(w.Status().contains(QStringLiteral("is gone; connecting again every")),
                 qPrintable(w.Status()));
    QVERIFY(reopen->Waiting());
    server = std::make_unique<test::Ser2net>(test::Ser2net::Mode::Rfc2217, port);
    // Longer than the usual wait, to leave time for the next attempt after the server is back.
    QTRY_VERIFY_WITH_TIMEOUT(w.form->ComPort1.Connected(), 15000);
    QVERIFY(!reopen->Waiting());
    // The loss is noted in the pane as a line of its own, with no message box.
    QVERIFY(w.form->SerialIn->toPlainText().startsWith(QStringLiteral("--- ") + url +
                                                       QStringLiteral(" gone at ")));
    QVERIFY(catcher.boxes.isEmpty());
    reopen->Action()->setChecked(false);
}

void NetworkPortTest::theWindowRunsWhileItWaitsAndCloseComCancels() {
    // A server that takes the connection and never answers the rate: Open COM waits for it.
    test::FakeServer server([](int fd) { test::FakeServer::ReadSome(fd, std::size_t{1} << 30); });
    Window w;
    test::ModalCatcher catcher;
    w.form->SelectPort(QString::fromStdString(server.Url("rfc2217")));
    int ticks = 0;
    QTimer ticker;
    connect(&ticker, &QTimer::timeout, [&] { ++ticks; });
    ticker.start(10);
    // Queued before the click on Open COM, because that click returns only when the opening has
    // ended. This runs from the event loop that turns inside it.
    QTimer::singleShot(200, w.form.get(), [&] {
        QVERIFY(w.form->ComPort1.Opening());
        QCOMPARE(w.Status(), QStringLiteral("closed \u00b7 connecting\u2026"));
        w.form->OpenCOM->click(); // ignored while it waits
        w.form->Button1->click(); // cancels
    });
    w.form->OpenCOM->click();
    // At 10 ms a tick, some 20 fit into the 200 ms before the cancel; 5 leaves room for a slow
    // machine, while a blocked window would give none.
    QVERIFY2(ticks >= 5, qPrintable(QString::number(ticks))); // the window went on meanwhile
    QVERIFY(!w.form->ComPort1.Connected());
    QVERIFY(!w.form->ComPort1.Opening());
    QCOMPARE(w.Status(), QStringLiteral("closed"));
    // Time for a late message to appear, so that the check for none means something.
    QTest::qWait(100);
    QVERIFY(catcher.boxes.isEmpty()); // cancelled: no message
}

QTEST_MAIN(NetworkPortTest)
#include "network_port_tests.moc"
