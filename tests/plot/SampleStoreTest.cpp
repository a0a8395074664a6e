// SPDX-License-Identifier: GPL-3.0-or-later
#include "plot/SampleStore.h"
#include "plot/MinMaxPyramid.h"
#include "plot/PlotCsv.h"
#include "support/TempFolder.h"

#include <charconv>
#include <cmath>
#include <gtest/gtest.h>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace tamsel {
namespace {

// Checks the way of plotted data from text lines through SampleStore to the CSV file, and the
// MinMaxPyramid that gives the lowest and highest value of a range. Expected results come by a
// simpler route: a scan of every value for the pyramid, written-out values for the store, and a
// second parse of the input lines for the CSV. NaN marks a missing value in the arrays, and the
// scan hands it to MinMax::Add unfiltered, while in the CSV a missing value is an empty cell.
MinMax Naive(const std::vector<double>& values, std::size_t begin, std::size_t end) {
    MinMax m;
    for (std::size_t i = begin; i < end; ++i)
        m.Add(values[i]);
    return m;
}

// Random values with gaps (NaN) and one-sample spikes far outside the rest, compared with a scan
// of every value for ranges cut as a plot's columns cut them, at every zoom from one value per
// column to all of them in one.
TEST(MinMaxPyramid, EqualsANaiveScanAtEveryZoomSpikesIncluded) {
    // The fixed seed repeats the same values on each run, so a failing range can be looked at
    // again.
    std::mt19937 random(7);
    std::uniform_real_distribution<double> noise(-1, 1);
    const std::size_t count = 70000;
    std::vector<double> values;
    MinMaxPyramid pyramid;
    for (std::size_t i = 0; i < count; ++i) {
        double v = noise(random);
        if (random() % 97 == 0) v = NAN;
        // This comes after the gap, so an index that draws both gets the spike. Adding i gives
        // spikes different heights, which shows when a range reports a spike from elsewhere.
        if (random() % 5003 == 0) v = (random() % 2 ? 1000.0 : -1000.0) + static_cast<double>(i);
        values.push_back(v);
        // The pointer is passed anew each time because push_back may move the vector's storage.
        pyramid.Grew(values.data(), values.size());
    }
    // The widths run 1, 4, 13, 40, 121 and so on, so the columns' edges mostly fall between powers
    // of two.
    for (std::size_t perColumn = 1; perColumn <= count; perColumn = perColumn * 3 + 1) {
        const std::size_t offset = random() % perColumn;
        for (std::size_t begin = offset; begin < count; begin += perColumn) {
            const std::size_t end = std::min(count, begin + perColumn);
            const MinMax fast = pyramid.Range(values.data(), begin, end), slow = Naive(values, begin, end);
            // A range of nothing but gaps has no lowest or highest value to compare. At width 1
            // every gap is such a range.
            ASSERT_EQ(fast.Empty(), slow.Empty()) << begin << ".." << end;
            if (!slow.Empty()) {
                ASSERT_EQ(fast.lo, slow.lo) << begin << ".." << end;
                ASSERT_EQ(fast.hi, slow.hi) << begin << ".." << end;
            }
        }
    }
}

TEST(MinMaxPyramid, EverySingleSpikeIsFoundInAnyRangeThatHoldsIt) {
    const std::size_t count = 5000;
    // The spikes sit at both ends of the data and next to powers of two, where an off-by-one in
    // block edges would lose them.
    for (std::size_t spike : {std::size_t{0}, std::size_t{63}, std::size_t{64}, std::size_t{511},
                              std::size_t{512}, std::size_t{4095}, count - 1}) {
        std::vector<double> values(count, 0.0);
        values[spike] = 1.0;
        MinMaxPyramid pyramid;
        for (std::size_t i = 1; i <= count; ++i)
            pyramid.Grew(values.data(), i);
        for (std::size_t width :
             {std::size_t{1}, std::size_t{7}, std::size_t{64}, std::size_t{100}, std::size_t{1000}, count}) {
            // The test before the subtraction keeps the unsigned index from wrapping. Spike 63
            // with width 1000 gives 0..1000, and spike 4999 with width 100 gives 4949..5000.
            const std::size_t begin = spike >= width / 2 ? spike - width / 2 : 0;
            const std::size_t end = std::min(count, begin + width);
            EXPECT_EQ(pyramid.Range(values.data(), begin, end).hi, 1.0) << spike << " width " << width;
        }
    }
}

TEST(SampleStore, SeriesComeByLabelOrPositionAndMissingValuesAreGaps) {
    SampleStore store;
    EXPECT_TRUE(store.AddLine(1000, "1 2"));
    EXPECT_FALSE(store.AddLine(2000, "booting..."));
    // The label "2" is also the name that the second position got in the first line, so the 7 goes
    // to that series and only t opens a new one.
    EXPECT_TRUE(store.AddLine(3000, "t=5 2=7"));
    ASSERT_EQ(store.SeriesCount(), 3u);
    EXPECT_EQ(store.Name(0), "1");
    EXPECT_EQ(store.Name(1), "2");
    EXPECT_EQ(store.Name(2), "t");
    // The line without values adds no row; it only raises the count of skipped lines.
    ASSERT_EQ(store.Rows(), 2u);
    EXPECT_EQ(store.Values(0)[0], 1);
    EXPECT_TRUE(std::isnan(store.Values(0)[1]));
    EXPECT_EQ(store.Values(1)[1], 7);
    // A series that first appears in a later row is filled with NaN for the rows before it.
    EXPECT_TRUE(std::isnan(store.Values(2)[0]));
    EXPECT_EQ(store.SkippedLines(), 1u);
    EXPECT_EQ(store.Samples(), 4u);
}

TEST(SampleStore, TimesNeverGoBackAndSurviveLongGaps) {
    SampleStore store;
    const std::int64_t start = 1'700'000'000'000'000;
    // The third time lies 2 microseconds before the second and is raised to it. The jump after it
    // is 10000 seconds, more microseconds than 32 bits can hold.
    const std::vector<std::int64_t> given{start, start + 5, start + 3, start + 10'000'000'000,
                                          start + 10'000'000'001};
    for (std::int64_t t : given)
        store.AddLine(t, "1");
    const std::vector<std::int64_t> kept{start, start + 5, start + 5, start + 10'000'000'000,
                                         start + 10'000'000'001};
    for (std::size_t row = 0; row < kept.size(); ++row)
        EXPECT_EQ(store.TimeOf(row), kept[row]);
    // RowAt gives the first row that is not earlier than the time asked for: of the two rows at
    // start + 5 the first, and after the last time the row count.
    EXPECT_EQ(store.RowAt(start - 1), 0u);
    EXPECT_EQ(store.RowAt(start + 5), 1u);
    EXPECT_EQ(store.RowAt(start + 6), 3u);
    EXPECT_EQ(store.RowAt(start + 10'000'000'001), 4u);
    EXPECT_EQ(store.RowAt(start + 10'000'000'002), 5u);
}

TEST(SampleStore, AtMostSoManySeriesAndTheRestCounted) {
    SampleStore store;
    std::string line;
    for (std::size_t i = 0; i < SampleStore::kMaxSeries + 3; ++i)
        line += "s" + std::to_string(i) + "=1 ";
    store.AddLine(0, line);
    EXPECT_EQ(store.SeriesCount(), SampleStore::kMaxSeries);
    // Each label past the limit loses its one value, while the others in the same line are kept.
    EXPECT_EQ(store.DroppedValues(), 3u);
}

TEST(SampleStore, RowsAcrossManyBlocksKeepTheirTimes) {
    SampleStore store;
    const std::size_t rows = (1 << 16) * 2 + 10;
    for (std::size_t row = 0; row < rows; ++row)
        store.AddLine(static_cast<std::int64_t>(row) * 10, "1");
    // Rows 65535 and 65536 lie on either side of a multiple of 1 << 16, where an error in
    // splitting the row number would show.
    for (std::size_t row : {std::size_t{0}, std::size_t{65535}, std::size_t{65536}, rows - 1}) {
        EXPECT_EQ(store.TimeOf(row), static_cast<std::int64_t>(row) * 10);
        EXPECT_EQ(store.RowAt(static_cast<std::int64_t>(row) * 10), row);
    }
}

// Read back, the file holds each input line's values, by name, with the line's time.
TEST(PlotCsv, ExportEqualsTheInputSamples) {
    SampleStore store;
    std::vector<std::string> lines;
    std::mt19937 random(3);
    const std::int64_t start = 1'700'000'000'000'000;
    for (int i = 0; i < 10000; ++i) {
        const std::string line = i % 3 == 0 ? "x=" + std::to_string(i) + " y=-0.5e-3"
                                            : "x=" + std::to_string(static_cast<double>(random()) / 7.0);
        store.AddLine(start + i * 1000, line);
        lines.push_back(line);
    }
    test::TempFolder folder;
    const std::string path = folder.File("values.csv");
    SaveCsv(store, path);
    std::istringstream text(test::ReadFile(path));
    std::string row;
    std::getline(text, row);
    EXPECT_EQ(row, "time,x,y");
    for (std::size_t i = 0; i < lines.size(); ++i) {
        ASSERT_TRUE(std::getline(text, row)) << i;
        std::vector<std::string> fields;
        std::istringstream cells(row);
        for (std::string cell; std::getline(cells, cell, ',');)
            fields.push_back(cell);
        // Reading cells with getline gives nothing after a final comma, so the empty y cell has to
        // be added here.
        if (row.back() == ',') fields.emplace_back();
        ASSERT_EQ(fields.size(), 3u) << row;
        EXPECT_EQ(fields[0], LocalDateTimeText(start + static_cast<std::int64_t>(i) * 1000));
        std::vector<LineValue> values;
        ParseLineValues(lines[i], values);
        for (std::size_t v = 0; v < 2; ++v) {
            if (v >= values.size()) {
                EXPECT_EQ(fields[v + 1], "");
                continue;
            }
            double read = 0;
            std::from_chars(fields[v + 1].data(), fields[v + 1].data() + fields[v + 1].size(), read);
            // Exact equality needs the CSV to hold enough digits to give back the same double.
            EXPECT_EQ(read, values[v].value) << row;
        }
    }
    EXPECT_FALSE(std::getline(text, row));
}

TEST(PlotCsv, NamesWithQuotesAreQuotedAndAnEmptyStoreIsAHeader) {
    SampleStore store;
    test::TempFolder folder;
    SaveCsv(store, folder.File("empty.csv"));
    EXPECT_EQ(test::ReadFile(folder.File("empty.csv")), "time\n");
    store.AddLine(0, "say\"hi\"=1");
    // The quotes inside the name are doubled and the whole is then wrapped in quotes, which makes
    // three at the end.
    EXPECT_EQ(CsvHeader(store), "time,\"say\"\"hi\"\"\"\n");
}

TEST(PlotCsv, TimesAreLocalDateAndTimeToTheMicrosecond) {
    const std::string text = LocalDateTimeText(1'700'000'000'123'456);
    // The date and hour depend on the machine's time zone, so only the shape is checked: 19
    // characters up to the seconds, a point and six digits.
    EXPECT_EQ(text.size(), 26u);
    EXPECT_EQ(text.substr(19), ".123456");
}

} // namespace
} // namespace tamsel
