// SPDX-License-Identifier: GPL-3.0-or-later
// "Plot values...": what the plot is given by the real window, and what it draws.
#include "ModalCatcher.h"
#include "app/TamselMain.h"
#include "pane/OutputPane.h"
#include "plot/PlotCsv.h"
#include "plot/PlotView.h"
#include "plot/PlotWindow.h"
#include "plot/SeriesColours.h"
#include "support/TempFolder.h"
#include "support/WindowOnPty.h"

#include <QAction>
#include <QCheckBox>
#include <QImage>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QWheelEvent>
#include <chrono>
#include <filesystem>
#include <fstream>

using namespace tamsel;
using namespace std::chrono_literals;

namespace {

// A fixed start time. Tests that feed a plot directly give each line an offset from it, so the
// spacing of samples doesn't depend on how fast the test runs.
const PlotWindow::Time kStart{std::chrono::seconds(1'700'000'000)};

// Pixels of the series' colour inside `rows` of the plot area.
int ColouredPixels(PlotView* view, std::size_t series, int fromRow, int toRow) {
    // Grabbing renders the view as it is now. In RGB32 each pixel reads back with alpha 0xFF,
    // which is why the same alpha is put on the series' colour below; without it no pixel would
    // compare equal.
    const QImage image = view->grab().toImage().convertToFormat(QImage::Format_RGB32);
    const QRect area = view->PlotArea();
    const QRgb colour = static_cast<QRgb>(SeriesColour(series)) | 0xFF000000u;
    int count = 0;
    // Both ends are included and count from the top of the plot area, so the last valid row is its
    // height minus 1.
    for (int y = area.top() + fromRow; y <= area.top() + toRow; ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            count += image.pixel(x, y) == colour;
    return count;
}

// A plot of `rows` zeros 1 ms apart, with 100 in row `spike` when given, all in view.
void FillFlat(PlotWindow& plot, int rows, int spike) {
    // A spike of -1 matches no row and gives a plot of zeros only.
    for (int i = 0; i < rows; ++i)
        plot.AddLine(i == spike ? "100" : "0", kStart + i * 1ms);
    // The factor is the wanted span over the current one, in microseconds. 200 000 rows take 200
    // 000 000 µs, so a view spanning 10 000 000 µs would be zoomed by 20.
    plot.View()->Zoom(static_cast<double>(rows) * 1000.0 / static_cast<double>(plot.View()->SpanMicros()), 0);
}

// Looks the entry up by its visible text, which ends in a single ellipsis character and not three
// dots. Returns null when the pane has no such action, so callers check before triggering it.
QAction* PlotAction(TMainForm& form) {
    for (QAction* action : form.SerialIn->actions())
        if (action->text() == QStringLiteral("Plot values\u2026")) return action;
    return nullptr;
}

} // namespace

// Each private slot is run by Qt Test as a test of its own and builds its own windows, so no state
// passes between them. Tests of the path from device to plot use a WindowOnPty and must wait with
// QTRY_COMPARE for the bytes to arrive; tests of the plot alone call AddLine with chosen times and
// can check at once.
class PlotWindowTest : public QObject {
    Q_OBJECT
private slots:
    void receivedLinesReachThePlotAsThePaneShowsThem();
    void textTypedOnTheOpenLineIsPartOfThePlottedLine();
    void aPlotOpenedLateHasTheLinesThePaneHolds();
    void portReopenAndClearAreMarked();
    void ctrlPInThePaneAndTheMenuEntryOpenThePlot();
    void aOneSampleSpikeIsDrawnAmongManySamples();
    void theLegendHidesAndShowsASeries();
    void pauseFreezesTheViewWhileValuesArrive();
    void exportsWriteTheSamplesAndTheView();
    void theSummaryNamesSeriesLatestMinAndMax();
    void inMeterModeNothingReachesThePlot();
    void wheelZoomsDragPansAndHomeFollows();
    void aFixedYRangeIsKept();
    void hoveringShowsTheValuesAtThatTime();
    void aFailedCsvExportSaysSoAndLeavesTheFileAsItWas();
};

void PlotWindowTest::receivedLinesReachThePlotAsThePaneShowsThem() {
    test::WindowOnPty w;
    PlotWindow* plot = w.form.ShowPlot();
    // One write holds a line with two values, a line with none and the start of a third. The line
    // without values comes after the first, so once it is counted as skipped the first row must be
    // in too.
    w.device.Write("temp=1 hum=2\r\nbooting\r\nte");
    QTRY_COMPARE(plot->Store().SkippedLines(), 1u);
    QCOMPARE(plot->Store().Rows(), 1u); // the open line "te" is not a line yet
    // Completes the open line to "temp=3", so a line split over two writes gives one row. It ends
    // in a bare \n, where the earlier ones ended in \r\n.
    w.device.Write("mp=3\n");
    QTRY_COMPARE(plot->Store().Rows(), 2u);
    QCOMPARE(plot->Store().SeriesCount(), 2u);
    QCOMPARE(plot->Store().Name(0), std::string("temp"));
    QCOMPARE(plot->Store().Values(0)[1], 3.0);
    // The second row has no "hum". Its place is filled with NaN, so the same index means the same
    // row in both series.
    QVERIFY(std::isnan(plot->Store().Values(1)[1]));
}

void PlotWindowTest::textTypedOnTheOpenLineIsPartOfThePlottedLine() {
    test::WindowOnPty w;
    PlotWindow* plot = w.form.ShowPlot();
    w.device.Write("1\n");
    QTRY_COMPARE(plot->Store().Rows(), 1u);
    w.form.activateWindow();
    w.form.SerialIn->setFocus();
    // The caret goes to the end of the text, after the finished line "1", so that the typed key
    // lands on the open line.
    w.form.SerialIn->SetCaret(w.form.SerialIn->Store().End());
    QTest::keyClicks(w.form.SerialIn, "4");
    w.device.Write("2\n");
    QTRY_COMPARE(plot->Store().Rows(), 2u);
    // The typed 4 and the received 2 share the line, which reads "42"; the plot must get 42 and
    // not the 2 that came from the device.
    QCOMPARE(w.form.SerialIn->Store().Line(1), std::string_view("42"));
    QCOMPARE(plot->Store().Values(0)[1], 42.0);
}

void PlotWindowTest::aPlotOpenedLateHasTheLinesThePaneHolds() {
    test::WindowOnPty w;
    w.device.Write("5\n6\n7");
    // Wait until the pane holds all three lines, so that they arrive before there is a plot. The
    // last, "7", has no line end and is therefore missing from the plot's two rows.
    QTRY_COMPARE(w.form.SerialIn->Store().LineCount(), 3u);
    PlotWindow* plot = w.form.ShowPlot();
    QCOMPARE(plot->Store().Rows(), 2u);
    QCOMPARE(plot->Store().Values(0)[1], 6.0);
    QCOMPARE(w.form.ShowPlot(), plot); // one plot window
}

void PlotWindowTest::portReopenAndClearAreMarked() {
    test::WindowOnPty w;
    PlotWindow* plot = w.form.ShowPlot();
    w.form.Clear_btn->click();
    w.form.OpenCOM->click();
    // Marks are kept in the order of the clicks, the clearing first and the opening of the port
    // second.
    const auto& marks = plot->Store().Marks();
    QCOMPARE(marks.size(), 2u);
    QVERIFY(marks[0].kind == SampleStore::MarkKind::Cleared);
    QVERIFY(marks[1].kind == SampleStore::MarkKind::PortOpened);
}

void PlotWindowTest::ctrlPInThePaneAndTheMenuEntryOpenThePlot() {
    test::WindowOnPty w;
    QVERIFY(QTest::qWaitForWindowActive(&w.form));
    w.form.SerialIn->setFocus();
    // The plot window is created on first use and is then found among the form's children.
    QVERIFY(!w.form.findChild<PlotWindow*>());
    QTest::keyClick(w.form.SerialIn, Qt::Key_P, Qt::ControlModifier);
    PlotWindow* plot = w.form.findChild<PlotWindow*>();
    QVERIFY(plot && plot->isVisible());
    // Closing only hides the window. The pointer is used again below, so a window that deleted
    // itself on closing would leave it dangling.
    plot->close();
    QVERIFY(!plot->isVisible());
    QAction* entry = PlotAction(w.form);
    QVERIFY(entry);
    entry->trigger();
    QVERIFY(plot->isVisible());
}

void PlotWindowTest::aOneSampleSpikeIsDrawnAmongManySamples() {
    // 200 000 samples in a view some 600 pixels wide: over 300 samples a column.
    for (int spike : {0, 77'777, 199'999}) {
        // A new window for each spike position, so that samples of the previous round aren't in
        // the store.
        PlotWindow plot;
        plot.show();
        FillFlat(plot, 200'000, spike);
        // The spike is the highest value and so belongs in the top fifth, for the first row, the
        // last and one in between. A column that averaged its 333 or so samples would show about
        // 0.3 instead of 100 and leave this part empty.
        QVERIFY(ColouredPixels(plot.View(), 0, 0, plot.View()->PlotArea().height() / 5) > 0);
    }
    PlotWindow flat;
    flat.show();
    FillFlat(flat, 200'000, -1);
    // The counterpart: with zeros only, nothing is drawn up there, so the pixels counted above
    // come from the spike.
    QCOMPARE(ColouredPixels(flat.View(), 0, 0, flat.View()->PlotArea().height() / 5), 0);
}

void PlotWindowTest::theLegendHidesAndShowsASeries() {
    PlotWindow plot;
    plot.show();
    for (int i = 0; i < 100; ++i)
        plot.AddLine("a=" + std::to_string(i % 7) + " b=" + std::to_string(i % 5), kStart + i * 10ms);
    const int height = plot.View()->PlotArea().height() - 1;
    QVERIFY(ColouredPixels(plot.View(), 1, 0, height) > 0);
    QTRY_COMPARE(plot.findChildren<QCheckBox*>().size(), 2); // with the next refresh
    const QList<QCheckBox*> entries = plot.findChildren<QCheckBox*>();
    // The legend's entries are in series order, so entry 1 switches the series whose colour is
    // counted as number 1.
    QCOMPARE(entries[1]->text(), QStringLiteral("b"));
    entries[1]->click();
    QCOMPARE(ColouredPixels(plot.View(), 1, 0, height), 0);
    QVERIFY(ColouredPixels(plot.View(), 0, 0, height) > 0);
    entries[1]->click();
    QVERIFY(ColouredPixels(plot.View(), 1, 0, height) > 0);
}

void PlotWindowTest::pauseFreezesTheViewWhileValuesArrive() {
    PlotWindow plot;
    plot.show();
    for (int i = 0; i < 100; ++i)
        plot.AddLine(std::to_string(i % 10), kStart + i * 100ms);
    QPushButton* pause = nullptr;
    for (QPushButton* button : plot.findChildren<QPushButton*>())
        if (button->text() == QStringLiteral("Pause")) pause = button;
    QVERIFY(pause);
    pause->click();
    QVERIFY(plot.View()->Paused());
    // Taken after the click, so that any change the button itself makes to the view is already in
    // the picture.
    const QImage before = plot.View()->grab().toImage();
    for (int i = 100; i < 200; ++i)
        plot.AddLine("50", kStart + i * 100ms);
    QCOMPARE(plot.View()->grab().toImage(), before);
    // Pausing holds back only the view; the store has taken the 100 new rows as well.
    QCOMPARE(plot.Store().Rows(), 200u);
    // Home ends the pause, and the view then shows the values that came in meanwhile.
    QTest::keyClick(plot.View(), Qt::Key_Home);
    QVERIFY(!plot.View()->Paused());
    QVERIFY(plot.View()->grab().toImage() != before);
}

void PlotWindowTest::exportsWriteTheSamplesAndTheView() {
    PlotWindow plot;
    plot.show();
    for (int i = 0; i < 5000; ++i)
        plot.AddLine("x=" + std::to_string(i) + ",y:" + std::to_string(-i), kStart + i * 1ms);
    test::TempFolder folder;
    QVERIFY(plot.ExportCsv(QString::fromStdString(folder.File("all.csv"))));
    // The expected text is built with the same header and row functions, so this checks that the
    // file holds the header and all rows in order and nothing else, not the format of a single
    // row.
    std::string expected = CsvHeader(plot.Store());
    for (std::size_t row = 0; row < plot.Store().Rows(); ++row)
        expected += CsvRow(plot.Store(), row);
    QCOMPARE(test::ReadFile(folder.File("all.csv")), expected);
    QVERIFY(plot.ExportPng(QString::fromStdString(folder.File("view.png"))));
    const QImage image(QString::fromStdString(folder.File("view.png")));
    // The picture is in device pixels: a view of 800 by 400 at a ratio of 2 gives 1600 by 800.
    QCOMPARE(image.size(), plot.View()->size() * plot.View()->devicePixelRatio());
}

void PlotWindowTest::theSummaryNamesSeriesLatestMinAndMax() {
    PlotWindow plot;
    plot.show();
    plot.AddLine("temp=20", kStart);
    plot.AddLine("temp=25.5", kStart + 1s);
    plot.AddLine("temp=22", kStart + 2s);
    QVERIFY(!plot.View()->accessibleName().isEmpty());
    // The latest value, 22, is neither the smallest nor the largest, so mixing up the three would
    // show.
    QCOMPARE(plot.View()->Summary(), QStringLiteral("temp: latest 22, min 20, max 25.5 in view."));
}

// The pane shows nothing in meter mode, so the plot is given nothing either.
void PlotWindowTest::inMeterModeNothingReachesThePlot() {
    test::WindowOnPty w;
    PlotWindow* plot = w.form.ShowPlot();
    w.form.Meter_btnClick();
    w.device.Write("a:12\r\n");
    // Wait until the meter shows the value before switching back; otherwise the line could still
    // be on its way and be handled in normal mode.
    QTRY_COMPARE(w.form.Instant->text(), QStringLiteral("12"));
    w.form.Meter_btnClick();
    w.device.Write("7\n");
    QTRY_COMPARE(plot->Store().Rows(), 1u);
    QCOMPARE(plot->Store().Values(0)[0], 7.0);
    // The meter's line was not even counted as skipped, so it never reached the plot.
    QCOMPARE(plot->Store().SkippedLines(), 0u);
}

void PlotWindowTest::wheelZoomsDragPansAndHomeFollows() {
    PlotWindow plot;
    plot.show();
    QVERIFY(QTest::qWaitForWindowExposed(&plot));
    for (int i = 0; i < 1000; ++i)
        plot.AddLine(std::to_string(i % 17), kStart + i * 100ms);
    PlotView* view = plot.View();
    const std::int64_t span = view->SpanMicros();
    const QPoint middle = view->PlotArea().center();
    // An angle of 120 is one notch of an ordinary mouse wheel, and it shortens the span to 0.8 of
    // what it was.
    QWheelEvent in(middle, view->mapToGlobal(middle), {}, {0, 120}, Qt::NoButton, Qt::NoModifier,
                   Qt::NoScrollPhase, false);
    QApplication::sendEvent(view, &in);
    QCOMPARE(view->SpanMicros(), static_cast<std::int64_t>(static_cast<double>(span) * 0.8));
    QVERIFY(view->Following()); // zooming keeps following the newest values
    QTest::mousePress(view, Qt::LeftButton, {}, middle);
    QTest::mouseMove(view, middle + QPoint(40, 0));
    QTest::mouseRelease(view, Qt::LeftButton, {}, middle + QPoint(40, 0));
    QVERIFY(!view->Following());
    QTest::keyClick(view, Qt::Key_Home);
    QVERIFY(view->Following());
}

void PlotWindowTest::aFixedYRangeIsKept() {
    PlotWindow plot;
    plot.show();
    plot.AddLine("5", kStart);
    plot.AddLine("500", kStart + 1s);
    // The range is read after a grab each time, because the grab makes the view draw with the
    // current samples and settings.
    plot.View()->grab();
    QVERIFY(plot.View()->YRange().second > 500);
    plot.View()->SetFixedY(std::pair(0.0, 10.0));
    plot.View()->grab();
    // The fixed range holds although the sample 500 lies far outside it; without a fixed range the
    // view fits the samples again.
    QCOMPARE(plot.View()->YRange(), std::pair(0.0, 10.0));
    plot.View()->SetFixedY(std::nullopt);
    plot.View()->grab();
    QVERIFY(plot.View()->YRange().second > 500);
}

void PlotWindowTest::hoveringShowsTheValuesAtThatTime() {
    PlotWindow plot;
    plot.show();
    QVERIFY(QTest::qWaitForWindowExposed(&plot));
    for (int i = 0; i < 100; ++i)
        plot.AddLine("v=" + std::to_string(i), kStart + i * 100ms);
    PlotView* view = plot.View();
    const QRgb box = view->palette().toolTipBase().color().rgb();
    auto boxPixels = [&] {
        const QImage image = view->grab().toImage().convertToFormat(QImage::Format_RGB32);
        int count = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                count += image.pixel(x, y) == box;
        return count;
    };
    // The box's colour may occur elsewhere in the view, so only the increase after the mouse has
    // moved counts.
    const int before = boxPixels();
    QTest::mouseMove(view, view->PlotArea().center());
    QVERIFY(boxPixels() > before + 100);
}

// The target is a folder, so the finished file can't be renamed over it: the export fails
// after writing, and neither the target nor its neighbours change.
void PlotWindowTest::aFailedCsvExportSaysSoAndLeavesTheFileAsItWas() {
    PlotWindow plot;
    plot.show();
    plot.AddLine("1", kStart);
    test::TempFolder folder;
    const std::string target = folder.File("kept.csv");
    std::filesystem::create_directory(target);
    { std::ofstream(target + "/inside") << "old"; }
    // Must exist before the export, so that the message box raised by the failure is caught.
    test::ModalCatcher catcher;
    QVERIFY(!plot.ExportCsv(QString::fromStdString(target)));
    QCOMPARE(catcher.boxes.size(), 1);
    QVERIFY2(catcher.boxes[0].text.startsWith(QStringLiteral("Could not save")),
             qPrintable(catcher.boxes[0].text));
    QCOMPARE(test::ReadFile(target + "/inside"), std::string("old"));
    // The iterator doesn't go into subfolders, so the one entry is the target itself and the file
    // inside it isn't counted.
    int entries = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(folder.path()))
        ++entries;
    QCOMPARE(entries, 1); // no temporary file left behind
}

QTEST_MAIN(PlotWindowTest)
#include "plot_window_tests.moc"
