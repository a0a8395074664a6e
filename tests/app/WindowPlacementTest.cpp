// SPDX-License-Identifier: GPL-3.0-or-later
// Window placement on small and odd screens, as a pure function of sizes.
#include "app/WindowPlacement.h"

#include <QTest>

using namespace tamsel;

class WindowPlacementTest : public QObject {
    Q_OBJECT
private slots:
    void opensFullyOnScreen_data();
    void opensFullyOnScreen();
};

void WindowPlacementTest::opensFullyOnScreen_data() {
    QTest::addColumn<QSize>("designed");
    QTest::addColumn<QRect>("available");
    QTest::addColumn<QSize>("minimum");
    QTest::addColumn<QRect>("placed");

    const QSize design(843, 528);
    const QSize minimum(477, 200);
    QTest::newRow("fits: centred at the designed size")
        << design << QRect(0, 0, 1920, 1080) << minimum << QRect(538, 276, 843, 528);
    QTest::newRow("scale 2 on a 1600x1200 panel: 800x600 logical")
        << design << QRect(0, 0, 800, 600) << minimum << QRect(0, 36, 800, 528);
    QTest::newRow("too low as well: both sides shrink")
        << design << QRect(0, 0, 800, 480) << minimum << QRect(0, 0, 800, 480);
    QTest::newRow("a panel on top, second screen on the right")
        << design << QRect(1920, 32, 1024, 736) << minimum << QRect(2010, 136, 843, 528);
    QTest::newRow("exactly fits") << design << QRect(0, 0, 843, 528) << minimum << QRect(0, 0, 843, 528);
    QTest::newRow("smaller than the minimum: top-left stays on screen")
        << design << QRect(100, 50, 400, 150) << minimum << QRect(100, 50, 477, 200);
}

void WindowPlacementTest::opensFullyOnScreen() {
    QFETCH(QSize, designed);
    QFETCH(QRect, available);
    QFETCH(QSize, minimum);
    QFETCH(QRect, placed);

    const QRect got = PlaceWindow(designed, available, minimum);
    QCOMPARE(got, placed);
    if (available.size().expandedTo(minimum) == available.size()) QVERIFY(available.contains(got));
}

QTEST_APPLESS_MAIN(WindowPlacementTest)
#include "WindowPlacementTest.moc"
