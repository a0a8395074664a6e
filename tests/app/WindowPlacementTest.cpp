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

// Sizes and the placed rectangle exclude the window frame; the available area has to hold both.
// The window shrinks to fit, but not below the minimum.
void WindowPlacementTest::opensFullyOnScreen_data() {
    QTest::addColumn<QSize>("designed");
    QTest::addColumn<QRect>("available");
    QTest::addColumn<QSize>("minimum");
    QTest::addColumn<QMargins>("frame");
    QTest::addColumn<QRect>("placed");

    const QSize design(843, 528);
    const QSize minimum(477, 200);
    // Half of the spare space goes on each side, rounded down: (1920 - 843) / 2 gives 538 and
    // (1080 - 528) / 2 gives 276.
    QTest::newRow("fits: centred at the designed size")
        << design << QRect(0, 0, 1920, 1080) << minimum << QMargins() << QRect(538, 276, 843, 528);
    QTest::newRow("scale 2 on a 1600x1200 panel: 800x600 logical")
        << design << QRect(0, 0, 800, 600) << minimum << QMargins() << QRect(0, 36, 800, 528);
    QTest::newRow("too low as well: both sides shrink")
        << design << QRect(0, 0, 800, 480) << minimum << QMargins() << QRect(0, 0, 800, 480);
    // The offset of the available area is added: 1920 + 90 and 32 + 104.
    QTest::newRow("a panel on top, second screen on the right")
        << design << QRect(1920, 32, 1024, 736) << minimum << QMargins() << QRect(2010, 136, 843, 528);
    QTest::newRow("exactly fits") << design << QRect(0, 0, 843, 528) << minimum << QMargins()
                                  << QRect(0, 0, 843, 528);
    QTest::newRow("smaller than the minimum: top-left stays on screen")
        << design << QRect(100, 50, 400, 150) << minimum << QMargins() << QRect(100, 50, 477, 200);
    // A title bar of 30 and borders of 1, as a window manager adds them.
    const QMargins frame(1, 30, 1, 1);
    // The borders take 2 from the width and 31 from the height, leaving 798 by 469.
    QTest::newRow("scale 2 on a 1600x1000 screen, framed: the title bar stays on screen")
        << design << QRect(0, 0, 800, 500) << minimum << frame << QRect(1, 30, 798, 469);
    QTest::newRow("scale 2 on 1600x1000 under a 28-pixel panel, framed")
        << design << QRect(0, 28, 800, 472) << minimum << frame << QRect(1, 58, 798, 441);
    // The outer size is 845 by 559. Its top edge lies at 291 - 30 = 261, with 260 left below.
    QTest::newRow("fits with its frame: centred as a whole")
        << design << QRect(0, 0, 1920, 1080) << minimum << frame << QRect(538, 291, 843, 528);
    QTest::newRow("just too wide for its borders")
        << design << QRect(0, 0, 844, 800) << minimum << frame << QRect(1, 151, 842, 528);
    // The minimum wins over the area, so the window runs past the right and bottom edges while the
    // frame starts at (100, 50).
    QTest::newRow("framed and smaller than the minimum: the frame's corner stays on screen")
        << design << QRect(100, 50, 400, 150) << minimum << frame << QRect(101, 80, 477, 200);
}

void WindowPlacementTest::opensFullyOnScreen() {
    QFETCH(QSize, designed);
    QFETCH(QRect, available);
    QFETCH(QSize, minimum);
    QFETCH(QMargins, frame);
    QFETCH(QRect, placed);

    const QRect got = PlaceWindow(designed, available, minimum, frame);
    QCOMPARE(got, placed);
    const QRect framed = got.marginsAdded(frame);
    // expandedTo takes the larger of each dimension, so this holds only when the area can contain
    // the minimum size with its frame. For 400 by 150 it is false and the containment check is
    // skipped.
    if (available.size().expandedTo(minimum.grownBy(frame)) == available.size())
        QVERIFY(available.contains(framed));
}

QTEST_APPLESS_MAIN(WindowPlacementTest)
#include "WindowPlacementTest.moc"
