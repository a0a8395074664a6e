// SPDX-License-Identifier: GPL-3.0-or-later
// Command-line selections applied to the started window, and the port status text right of
// MainPanel through open, close, hang-up and failures, on pseudo-terminals.
#include "ModalCatcher.h"
#include "app/StartOptions.h"
#include "app/TamselMain.h"
#include "support/PortList.h"
#include "support/WindowOnPty.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QFile>
#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

using namespace tamsel;
using test::Ports;

namespace {

// Checks what the started window shows: the port and rate that the start options select, and the
// status text beside the button panel as the port opens, closes, hangs up or fails to open.
// Options are applied to a finished window and merely queue the open step, so nothing connects
// before the event loop runs. The status text is read from the label, its tip and the window's
// accessible description; the label may shorten it, while the other two keep it whole. The helpers
// here read the label and build the text expected for an open port.
QString Status(const TMainForm& form) {
    return form.LinkStatus->text();
}

// Open("/dev/ttyS0", 9600) gives "/dev/ttyS0 · 9600 · open", the whole text before any shortening.
QString Open(const std::string& port, int rate) {
    return QString::fromStdString(port) + QStringLiteral(" \u00b7 %1 \u00b7 open").arg(rate);
}

} // namespace

// The slots share no state: each builds its own window and, where it opens a port, its own pty.
class StartAndStatusTest : public QObject {
    Q_OBJECT
private slots:
    void optionsChangeOnlyTheirSelections_data();
    void optionsChangeOnlyTheirSelections();
    void openOptionPressesOpenComOnceTheLoopRuns();
    void statusFollowsOpenCloseHangUpAndFailures();
    void statusSitsRightOfMainPanelAndIsHiddenByTheSensorPanel();
    void aLongPortPathKeepsTheRateAndOpenInView();
    void statusEndsInAnEllipsisWhereTheWindowIsNarrow();
    void portTipsGiveTheWholePath();
    void longPortNamesLookDifferentInTheClosedList();
};

void StartAndStatusTest::optionsChangeOnlyTheirSelections_data() {
    QTest::addColumn<QString>("port"); // empty: no --port
    QTest::addColumn<int>("baud");     // 0: no --baud
    QTest::addColumn<QStringList>("list");
    QTest::addColumn<QString>("selectedPort");
    QTest::addColumn<QString>("selectedRate");

    const QStringList system{"/dev/ttyS0", "/dev/ttyUSB0"};
    QTest::newRow("no options") << "" << 0 << system << "/dev/ttyS0"
                                << "115200";
    QTest::newRow("a listed port") << "/dev/ttyUSB0" << 0 << system << "/dev/ttyUSB0"
                                   << "115200";
    // A port the system does not list goes to the end, so the entries before it keep their
    // indexes.
    QTest::newRow("an unlisted port is added")
        << "/dev/pts/9" << 0 << QStringList{"/dev/ttyS0", "/dev/ttyUSB0", "/dev/pts/9"} << "/dev/pts/9"
        << "115200";
    QTest::newRow("a rate") << "" << 9600 << system << "/dev/ttyS0"
                            << "9600";
    QTest::newRow("both") << "/dev/ttyUSB0" << 1200 << system << "/dev/ttyUSB0"
                          << "1200";
    // 74880 is not among the eight standing rates, so it has to be added as a ninth before it can
    // be selected.
    QTest::newRow("a rate the list lacks") << "" << 74880 << system << "/dev/ttyS0"
                                           << "74880";
}

void StartAndStatusTest::optionsChangeOnlyTheirSelections() {
    QFETCH(QString, port);
    QFETCH(int, baud);
    QFETCH(QStringList, list);
    QFETCH(QString, selectedPort);
    QFETCH(QString, selectedRate);

    TMainForm form(Ports({"/dev/ttyS0", "/dev/ttyUSB0"}));
    CommandLineOptions options;
    // An empty port or a zero rate leaves the option unset, as if it had not been given, instead
    // of passing on an empty value.
    if (!port.isEmpty()) options.port = port;
    if (baud) options.baud = baud;
    ApplyStartOptions(form, options);
    const auto items = [&] {
        QStringList texts;
        for (int i = 0; i < form.COMports->count(); ++i)
            texts << form.COMports->itemText(i);
        return texts;
    };
    QCOMPARE(items(), list);
    QCOMPARE(form.COMports->currentText(), selectedPort);
    QCOMPARE(form.BaudRates->currentText(), selectedRate);
    // Eight standing rates, plus the one added for 74880. With 115200 still at index 7, the
    // addition can only have gone to the end.
    QCOMPARE(form.BaudRates->count(), selectedRate == "74880" ? 9 : 8);
    QCOMPARE(form.BaudRates->itemText(7), QStringLiteral("115200"));
    QCOMPARE(form.Terminator->currentText(), QStringLiteral("None"));
    if (!port.isEmpty()) // its tip gives the whole path, as every entry's does
        QVERIFY(form.COMports->itemData(form.COMports->currentIndex(), Qt::ToolTipRole)
                    .toString()
                    .startsWith(port));
    QCoreApplication::processEvents(); // what the options queued for the event loop runs now
    QVERIFY(!form.ComPort1.Connected());

    form.Rescan_btn->click(); // keeps a port the user named, and selects the first as always
    QCOMPARE(items(), list);
    QCOMPARE(form.COMports->currentIndex(), 0);
}

void StartAndStatusTest::openOptionPressesOpenComOnceTheLoopRuns() {
    test::Pty device;
    TMainForm form(Ports({"/dev/ttyS0"})); // the pty is not in the system's list
    CommandLineOptions options;
    options.port = QString::fromStdString(device.path());
    options.baud = 9600;
    options.open = true;
    // Returns with the open step still queued; QTRY_VERIFY below runs the event loop that carries
    // it out.
    ApplyStartOptions(form, options);
    QVERIFY(!form.ComPort1.Connected()); // not before the window is up
    form.show();
    QTRY_VERIFY(form.ComPort1.Connected());
    QCOMPARE(form.ComPort1.Port(), device.path());
    QCOMPARE(Status(form), Open(device.path(), 9600));
    form.Button1->click();
}

void StartAndStatusTest::statusFollowsOpenCloseHangUpAndFailures() {
    auto device = std::make_unique<test::Pty>();
    const std::string path = device->path();
    TMainForm form(Ports({path, "/nonexistent/ttyUSB3"}));
    form.show();
    QCOMPARE(Status(form), QStringLiteral("closed"));
    QCOMPARE(form.accessibleDescription(), QStringLiteral("closed"));

    form.OpenCOM->click();
    QCOMPARE(Status(form), Open(path, 115200));
    QCOMPARE(form.accessibleDescription(), Open(path, 115200));
    form.Button1->click();
    QCOMPARE(Status(form), QStringLiteral("closed"));
    QCOMPARE(form.accessibleDescription(), QStringLiteral("closed"));

    // A failure after the open step leaves the port open, at 1200: the text says so.
    form.BaudRates->setCurrentIndex(-1);
    test::ModalCatcher catcher;
    form.OpenCOM->click();
    // With no rate selected the text is empty, which is no number and raises the first box. The
    // catcher keeps its boxes, so the counts below run on: 2 after the hang-up, 3 after the
    // missing device.
    QCOMPARE(catcher.boxes.size(), 1);
    QCOMPARE(Status(form), Open(path, 1200));

    device->CloseMaster(); // unplugged
    QTRY_COMPARE(Status(form), QStringLiteral("closed"));
    QTRY_COMPARE(catcher.boxes.size(), 2);

    // Back to a valid rate, 9600, so that the missing device is the only thing left to fail.
    form.BaudRates->setCurrentIndex(3);
    form.COMports->setCurrentIndex(1);
    form.OpenCOM->click(); // a missing device
    QCOMPARE(catcher.boxes.size(), 3);
    QCOMPARE(Status(form), QStringLiteral("closed"));
    QCOMPARE(form.accessibleDescription(), QStringLiteral("closed"));
}

void StartAndStatusTest::statusSitsRightOfMainPanelAndIsHiddenByTheSensorPanel() {
    TMainForm form(Ports({"/dev/ttyS0"}));
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    QCOMPARE(form.LinkStatus->parentWidget(), form.TopPanel);
    QVERIFY(form.LinkStatus->isVisible());
    // QRect::right() is left + width - 1, here 476 for a panel 477 wide, so the label may start at
    // 477 and not before.
    QVERIFY(form.LinkStatus->geometry().left() >= form.MainPanel->geometry().right() + 1);
    QVERIFY(form.LinkStatus->geometry().bottom() < form.TopPanel->height());
    QCOMPARE(form.MainPanel->geometry(), QRect(0, 0, 477, 128));
    QCOMPARE(form.COMports->geometry(), QRect(84, 8, 80, 21));
    QCOMPARE(form.OpenCOM->geometry(), QRect(300, 8, 80, 25));

    QTest::keyClick(&form, Qt::Key_M, Qt::ControlModifier); // meter mode
    QVERIFY(form.SensorPanel->isVisible());
    QVERIFY(!form.LinkStatus->isVisible());
    // The sensor panel begins where the main panel ends, on the ground the status label uses, so
    // the two are not shown together.
    QCOMPARE(form.SensorPanel->geometry().left(), 477);
    QTest::keyClick(&form, Qt::Key_M, Qt::ControlModifier);
    QVERIFY(form.LinkStatus->isVisible());
    QCOMPARE(form.accessibleDescription(), QStringLiteral("closed"));
}

// A by-id path is longer than the status has room for: its middle is replaced by "…".
void StartAndStatusTest::aLongPortPathKeepsTheRateAndOpenInView() {
    test::Pty device;
    QTemporaryDir folder;
    // The port is opened through a link, which makes the path long while an ordinary pty answers
    // behind it. The folder is declared before the window, so it is removed after the window is
    // gone.
    const QString link = folder.filePath("usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0-and-some-more");
    QVERIFY(QFile::link(QString::fromStdString(device.path()), link));
    TMainForm form(Ports({link.toStdString()}));
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    form.OpenCOM->click();
    QVERIFY(form.ComPort1.Connected());
    QVERIFY(Status(form).endsWith(QString::fromUtf8(" \u00b7 115200 \u00b7 open")));
    QVERIFY(Status(form).contains(QString::fromUtf8("…")));
    QVERIFY(Status(form).startsWith(link.left(8)));
    // Measured in the label's own font, since the room is counted in pixels and not in characters.
    QVERIFY(form.LinkStatus->fontMetrics().horizontalAdvance(Status(form)) <= form.LinkStatus->width());
    QCOMPARE(form.LinkStatus->toolTip(), Open(link.toStdString(), 115200));
    form.Button1->click();
}

void StartAndStatusTest::statusEndsInAnEllipsisWhereTheWindowIsNarrow() {
    test::WindowOnPty w;
    QVERIFY(QTest::qWaitForWindowExposed(&w.form));
    const QString full = Open(w.device.path(), 115200);
    const QRect designed = w.form.LinkStatus->geometry();
    const QRect openCom = w.form.OpenCOM->geometry(), ports = w.form.COMports->geometry();
    const int textWidth = w.form.LinkStatus->fontMetrics().horizontalAdvance(full);

    // resize() cannot go below a window's minimum width, so that is lifted first. The new width
    // leaves the label at most half of what its text needs, 100 pixels for a text 200 wide.
    w.form.setMinimumWidth(0);
    w.form.resize(designed.left() + textWidth / 2, w.form.height());
    QCOMPARE(w.form.TopPanel->width(), designed.left() + textWidth / 2);
    QVERIFY(Status(w.form).endsWith(QString::fromUtf8("…")));
    // chopped(1) takes off the ellipsis; what remains must be an unbroken start of the full text.
    // Here the end is lost, while a long path in a wide window loses its middle.
    QVERIFY(full.startsWith(Status(w.form).chopped(1)));
    QVERIFY(w.form.LinkStatus->geometry().right() < w.form.TopPanel->width());
    QVERIFY(w.form.LinkStatus->fontMetrics().horizontalAdvance(Status(w.form)) <= w.form.LinkStatus->width());
    QCOMPARE(w.form.LinkStatus->toolTip(), full);
    // A screen reader still gets the full text where the label is cut.
    QCOMPARE(w.form.accessibleDescription(), full);
    QCOMPARE(w.form.OpenCOM->geometry(), openCom); // no control moves
    QCOMPARE(w.form.COMports->geometry(), ports);

    w.form.Button1->click(); // a new text is fitted too
    QCOMPARE(w.form.LinkStatus->toolTip(), QStringLiteral("closed"));
    QCOMPARE(Status(w.form), QStringLiteral("closed"));
    w.form.OpenCOM->click();
    w.form.resize(designed.right() + 100, w.form.height()); // room again: the whole text
    QCOMPARE(Status(w.form), full);
    QCOMPARE(w.form.LinkStatus->geometry(), QRect(designed.topLeft(), QSize(320, designed.height())));
    w.form.Button1->click();
}

void StartAndStatusTest::portTipsGiveTheWholePath() {
    TMainForm form(Ports({"/dev/ttyUSB10", "/dev/ttyUSB7"}));
    for (int i = 0; i < form.COMports->count(); ++i) {
        const QString tip = form.COMports->itemData(i, Qt::ToolTipRole).toString();
        QVERIFY2(tip.startsWith(form.COMports->itemText(i)), qPrintable(tip));
    }
    // The closed list shows one entry at a time, so its own tip has to follow the selection.
    QCOMPARE(form.COMports->toolTip(), form.COMports->itemData(0, Qt::ToolTipRole).toString());
    form.COMports->setCurrentIndex(1);
    QCOMPARE(form.COMports->toolTip(), form.COMports->itemData(1, Qt::ToolTipRole).toString());
}

void StartAndStatusTest::longPortNamesLookDifferentInTheClosedList() {
    // Wider than the list's text field: clipped at the end, both would read "/dev/ttyUS".
    TMainForm form(Ports({"/dev/ttyUSB10", "/dev/ttyUSB7"}));
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    QCOMPARE(form.COMports->size(), QSize(80, 21));
    // Pictures are compared because currentText() would differ even if both names were painted
    // alike. The names differ from their twelfth character on, past the ten that a plain cut would
    // leave.
    const QImage first = form.COMports->grab().toImage();
    form.COMports->setCurrentIndex(1);
    const QImage second = form.COMports->grab().toImage();
    QVERIFY(first != second);
    QCOMPARE(form.COMports->currentText(), QStringLiteral("/dev/ttyUSB7")); // the entry keeps its text
}

QTEST_MAIN(StartAndStatusTest)
#include "start_and_status_tests.moc"
