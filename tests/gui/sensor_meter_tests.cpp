// SPDX-License-Identifier: GPL-3.0-or-later
// The hidden meter mode: the toggle, the meter maximum, and readings from the device.
#include "app/TamselMain.h"
#include "lines/LinePane.h"
#include "meter/GreenBand.h"
#include "meter/LevelMeter.h"
#include "meter/TrackBar.h"
#include "support/WindowOnPty.h"

#include "pane/OutputPane.h"
#include <QFrame>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

using namespace tamsel;
using test::WindowOnPty;

class SensorMeterTest : public QObject {
    Q_OBJECT
private slots:
    void trackBarSetsTheRangeAndTheGreenBandTop();
    void toggleShowsThePanelAndTwiceReturnsToLineDisplay();
    void readingsGoToTheMeterAndNeverToThePane();
    void meterValueIsHeldWithinItsRange();
    void aHalfReadingEndsWhenTheModeOrThePortChanges();
};

// The wiring only: each move of the track bar, back to the start position too, sets the meter's
// range and shows the green band's top beside it (its values: GreenBandTest).
void SensorMeterTest::trackBarSetsTheRangeAndTheGreenBandTop() {
    TMainForm form(test::Ports({}));
    QCOMPARE(form.Max->text(), QString()); // start-up empties it after setting the range
    const TRzMeter& meter = *form.SensorReading;
    for (int position : {512, 2048, 256, 0, 1024}) {
        form.SensorMax->SetPosition(position);
        QCOMPARE(meter.Max(), position);
        const std::int32_t top =
            GreenBandTop(position, meter.Seg1Count(), meter.Seg2Count(), meter.Seg3Count());
        QCOMPARE(form.Max->text(), QString::number(top));
        QCOMPARE(meter.Value(), 192.0); // the range changed, not the value
    }
}

void SensorMeterTest::toggleShowsThePanelAndTwiceReturnsToLineDisplay() {
    TMainForm form(test::Ports({}));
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

    TMainForm unshown(test::Ports({})); // the toggle reads the panel, not the window
    unshown.Meter_btn->click();
    QVERIFY(unshown.MeterMode);
    unshown.Meter_btn->click();
    QVERIFY(!unshown.MeterMode);
    QVERIFY(unshown.SensorPanel->isHidden());
}

void SensorMeterTest::readingsGoToTheMeterAndNeverToThePane() {
    WindowOnPty w;
    w.device.Write("before\nopen");
    QTRY_COMPARE(w.form.SerialIn->toPlainText(), QStringLiteral("before\nopen"));

    w.form.Meter_btn->click();
    QVERIFY(w.form.ComPort1.Connected()); // switching leaves the port alone
    w.device.Write("a:12\r\na:3");
    w.device.Write("4\r\n");
    QTRY_COMPARE(w.form.Instant->text(), QStringLiteral("34"));
    QCOMPARE(w.form.SensorReading->Value(), 34.0);
    w.device.Write("a:1.5\nnoise\n");
    QTRY_COMPARE(w.form.Instant->text(), QStringLiteral("1.5"));
    w.device.Write("b:99\na:x\n");
    QTest::qWait(100);
    QCOMPARE(w.form.Instant->text(), QStringLiteral("1.5")); // ignored lines keep what it showed
    QCOMPARE(w.form.SerialIn->toPlainText(), QStringLiteral("before\nopen"));

    w.form.Meter_btn->click();
    w.device.Write("-line\n");
    QTRY_COMPARE(w.form.SerialIn->toPlainText(), QStringLiteral("before\nopen-line\n"));
}

void SensorMeterTest::meterValueIsHeldWithinItsRange() {
    WindowOnPty w;
    w.form.Meter_btn->click();
    w.device.Write("a:-5\n");
    QTRY_COMPARE(w.form.Instant->text(), QStringLiteral("-5"));
    QCOMPARE(w.form.SensorReading->ShownValue(), 0.0);
    QCOMPARE(w.form.SensorReading->LitSegments(), 0);
    w.device.Write("a:99999\n");
    QTRY_COMPARE(w.form.Instant->text(), QStringLiteral("99999"));
    QCOMPARE(w.form.SensorReading->ShownValue(), 1024.0);
    QCOMPARE(w.form.SensorReading->LitSegments(), 255);
    w.device.Write("a:512\n");
    QTRY_COMPARE(w.form.Instant->text(), QStringLiteral("512"));
    QCOMPARE(w.form.SensorReading->LitSegments(), 128); // half of 255, rounded

    // A reading over the full scale is shown anew when the scale grows past it.
    w.device.Write("a:2000\n");
    QTRY_COMPARE(w.form.Instant->text(), QStringLiteral("2000"));
    QCOMPARE(w.form.SensorReading->LitSegments(), 255);
    w.form.SensorMax->SetPosition(2048);
    QCOMPARE(w.form.SensorReading->LitSegments(), 249); // 2000 of 2048, into the red band
    QCOMPARE(w.form.SensorReading->ShownValue(), 2000.0);
    w.form.SensorMax->SetPosition(100);
    QCOMPARE(w.form.SensorReading->ShownValue(), 100.0); // what a screen reader is told stays in range
}

// The rest of a reading cut off by a switch or a reopen would join a later line into a
// number the device never sent (a:7, then 99 after the switch, read as 799).
void SensorMeterTest::aHalfReadingEndsWhenTheModeOrThePortChanges() {
    WindowOnPty w;
    w.form.Meter_btn->click();
    w.device.Write("a:1\na:7"); // one write: "a:7" waits for its line end once 1 is shown
    QTRY_COMPARE(w.form.Instant->text(), QStringLiteral("1"));
    w.form.Meter_btn->click();
    w.device.Write("xyz\n");
    QTRY_COMPARE(w.form.SerialIn->toPlainText(), QStringLiteral("xyz\n"));
    w.form.Meter_btn->click();
    w.device.Write("99\n");
    QTest::qWait(100);
    QCOMPARE(w.form.Instant->text(), QStringLiteral("1"));
    w.device.Write("a:2\na:5");
    QTRY_COMPARE(w.form.Instant->text(), QStringLiteral("2"));
    w.form.OpenCOM->click();
    QVERIFY(w.form.ComPort1.Connected());
    w.device.Write("1\n");
    QTest::qWait(100);
    QCOMPARE(w.form.Instant->text(), QStringLiteral("2"));
}

QTEST_MAIN(SensorMeterTest)
#include "sensor_meter_tests.moc"
