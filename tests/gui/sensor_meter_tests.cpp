// The hidden meter mode: the toggle, the meter maximum, and readings from the device.
#include "meter/LevelMeter.h"
#include "lines/LinePane.h"
#include "app/TamselMain.h"
#include "meter/TrackBar.h"
#include "support/Pty.h"

#include "pane/OutputPane.h"
#include <QFrame>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

using namespace tamsel;

class SensorMeterTest : public QObject {
    Q_OBJECT
private slots:
    void trackBarSetsTheRangeAndTheGreenBandTop_data();
    void trackBarSetsTheRangeAndTheGreenBandTop();
    void toggleShowsThePanelAndTwiceReturnsToLineDisplay();
    void readingsGoToTheMeterAndNeverToThePane();
    void meterValueIsHeldWithinItsRange();
    void aHalfReadingEndsWhenTheModeOrThePortChanges();
};

void SensorMeterTest::trackBarSetsTheRangeAndTheGreenBandTop_data() {
    QTest::addColumn<int>("position");
    QTest::addColumn<QString>("max");
    QTest::newRow("512") << 512 << "385";
    QTest::newRow("2048") << 2048 << "1542";
    QTest::newRow("256") << 256 << "192";
    QTest::newRow("0") << 0 << "0";
    QTest::newRow("1024") << 1024 << "771";
}

void SensorMeterTest::trackBarSetsTheRangeAndTheGreenBandTop() {
    QFETCH(int, position);
    QFETCH(QString, max);
    TMainForm form([] { return std::vector<std::string>{}; });
    QCOMPARE(form.Max->text(), QString());                   // start-up empties it after setting the range
    if (position == 1024) form.SensorMax->SetPosition(2000); // to see a change back to the start position
    form.SensorMax->SetPosition(position);
    QCOMPARE(form.SensorReading->Max(), position);
    QCOMPARE(form.Max->text(), max);
    QCOMPARE(form.SensorReading->Value(), 192.0); // the range changed, not the value
}

void SensorMeterTest::toggleShowsThePanelAndTwiceReturnsToLineDisplay() {
    TMainForm form([] { return std::vector<std::string>{}; });
    form.show();
    QVERIFY(QTest::qWaitForWindowActive(&form));
    QTest::keyClick(&form, Qt::Key_M, Qt::ControlModifier);
    QVERIFY(form.MeterMode);
    QVERIFY(form.SensorPanel->isVisible());
    QVERIFY(!form.Meter_btn->isVisible()); // the button itself stays hidden
    QCOMPARE(form.SensorPanel->geometry().left(), 477);
    form.Meter_btn->click();
    QVERIFY(!form.MeterMode);
    QVERIFY(!form.SensorPanel->isVisible());
    QVERIFY(!form.RxBusy);

    TMainForm unshown(
        [] { return std::vector<std::string>{}; }); // the toggle reads the panel, not the window
    unshown.Meter_btn->click();
    QVERIFY(unshown.MeterMode);
    unshown.Meter_btn->click();
    QVERIFY(!unshown.MeterMode);
    QVERIFY(unshown.SensorPanel->isHidden());
}

void SensorMeterTest::readingsGoToTheMeterAndNeverToThePane() {
    test::Pty device;
    TMainForm form([&] { return std::vector<std::string>{device.path()}; });
    form.show();
    form.OpenCOM->click();
    device.Write("before\nopen");
    QTRY_COMPARE(form.SerialIn->toPlainText(), QStringLiteral("before\nopen"));

    form.Meter_btn->click();
    QVERIFY(form.ComPort1.Connected()); // switching leaves the port alone
    device.Write("a:12\r\na:3");
    device.Write("4\r\n");
    QTRY_COMPARE(form.Instant->text(), QStringLiteral("34"));
    QCOMPARE(form.SensorReading->Value(), 34.0);
    device.Write("a:1.5\nnoise\n");
    QTRY_COMPARE(form.Instant->text(), QStringLiteral("1.5"));
    device.Write("b:99\na:x\n");
    QTest::qWait(100);
    QCOMPARE(form.Instant->text(), QStringLiteral("1.5")); // ignored lines keep what it showed
    QCOMPARE(form.SerialIn->toPlainText(), QStringLiteral("before\nopen"));

    form.Meter_btn->click();
    device.Write("-line\n");
    QTRY_COMPARE(form.SerialIn->toPlainText(), QStringLiteral("before\nopen-line\n"));
}

void SensorMeterTest::meterValueIsHeldWithinItsRange() {
    test::Pty device;
    TMainForm form([&] { return std::vector<std::string>{device.path()}; });
    form.OpenCOM->click();
    form.Meter_btn->click();
    device.Write("a:-5\n");
    QTRY_COMPARE(form.Instant->text(), QStringLiteral("-5"));
    QCOMPARE(form.SensorReading->ShownValue(), 0.0);
    QCOMPARE(form.SensorReading->LitSegments(), 0);
    device.Write("a:99999\n");
    QTRY_COMPARE(form.Instant->text(), QStringLiteral("99999"));
    QCOMPARE(form.SensorReading->ShownValue(), 1024.0);
    QCOMPARE(form.SensorReading->LitSegments(), 255);
    device.Write("a:512\n");
    QTRY_COMPARE(form.Instant->text(), QStringLiteral("512"));
    QCOMPARE(form.SensorReading->LitSegments(), 128); // half of 255, rounded

    // A reading over the full scale is shown anew when the scale grows past it.
    device.Write("a:2000\n");
    QTRY_COMPARE(form.Instant->text(), QStringLiteral("2000"));
    QCOMPARE(form.SensorReading->LitSegments(), 255);
    form.SensorMax->SetPosition(2048);
    QCOMPARE(form.SensorReading->LitSegments(), 249); // 2000 of 2048, into the red band
    QCOMPARE(form.SensorReading->ShownValue(), 2000.0);
    form.SensorMax->SetPosition(100);
    QCOMPARE(form.SensorReading->ShownValue(), 100.0); // what a screen reader is told stays in range
}

// The rest of a reading cut off by a switch or a reopen would join a later line into a
// number the device never sent (a:7, then 99 after the switch, read as 799).
void SensorMeterTest::aHalfReadingEndsWhenTheModeOrThePortChanges() {
    test::Pty device;
    TMainForm form([&] { return std::vector<std::string>{device.path()}; });
    form.OpenCOM->click();
    form.Meter_btn->click();
    device.Write("a:1\na:7"); // one write: "a:7" waits for its line end once 1 is shown
    QTRY_COMPARE(form.Instant->text(), QStringLiteral("1"));
    form.Meter_btn->click();
    device.Write("xyz\n");
    QTRY_COMPARE(form.SerialIn->toPlainText(), QStringLiteral("xyz\n"));
    form.Meter_btn->click();
    device.Write("99\n");
    QTest::qWait(100);
    QCOMPARE(form.Instant->text(), QStringLiteral("1"));
    device.Write("a:2\na:5");
    QTRY_COMPARE(form.Instant->text(), QStringLiteral("2"));
    form.OpenCOM->click();
    QVERIFY(form.ComPort1.Connected());
    device.Write("1\n");
    QTest::qWait(100);
    QCOMPARE(form.Instant->text(), QStringLiteral("2"));
}

QTEST_MAIN(SensorMeterTest)
#include "sensor_meter_tests.moc"
