// The elevation and intensity tables of a real plot (Megaplot.las) from the menu, rows and
// values against a recomputation from all the file's points.
#include <gtest/gtest.h>

#include <QAction>

#include <algorithm>
#include <cmath>

#include "CsvTable.h"
#include "LASIO.h"
#include "MainWindow.h"
#include "TestData.h"
#include "ToolDialogDriver.h"
#include "ui_MainWindow.h"

namespace {

// One table row to compare: x and y are the centre of a cell, and min, max and mean come from the
// values kept for it.
struct Expected {
    double x, y, min, max, mean;
};

// Cells column by column, south to north; a box holds the points on its edges too.
std::vector<Expected> Recompute(const OmbrioIO::CLASIO& las, double cell, bool elevation)
{
    const OmbrioIO::PointHeader& h = las.header;
    // The added 1 also covers an extent that divides evenly: 30 with a cell of 10 gives W = 4, and
    // the last column starts at maxX.
    const int W = int(std::trunc((h.maxX - h.minX) / cell)) + 1, H = int(std::trunc((h.maxY - h.minY) / cell)) + 1;
    std::vector<std::vector<double>> values(size_t(W) * size_t(H));
    std::vector<int> counts(values.size());
    for (const auto& p : las.points) {
        // c is the box starting at or before the point, and only c - 1 can share it through its
        // far edge. With minX 0 and cell 10, x = 20 is tried in columns 1 and 2 and passes both; x
        // = 25 fails the edge test in column 1.
        const int c = int(std::floor((p.x - h.minX) / cell)), r = int(std::floor((p.y - h.minY) / cell));
        // A point on an inner edge belongs to the boxes on both sides.
        for (int i = std::max(0, c - 1); i <= std::min(W - 1, c); ++i)
            for (int j = std::max(0, r - 1); j <= std::min(H - 1, r); ++j) {
                const double x0 = h.minX + i * cell, y0 = h.minY + j * cell;
                if (p.x < x0 || p.x > x0 + cell || p.y < y0 || p.y > y0 + cell) continue;
                const size_t k = size_t(i) * size_t(H) + size_t(j);
                // Counts every point in the box, also one with z of 0 or less that the elevation
                // values leave out.
                ++counts[k];
                if (!elevation) values[k].push_back(p.intensity);
                else if (p.z > 0) values[k].push_back(p.z);
            }
    }
    std::vector<Expected> rows;
    // Rows are compared by index later, so this loop order must stay that of the table.
    for (int i = 0; i < W; ++i)
        for (int j = 0; j < H; ++j) {
            const size_t k = size_t(i) * size_t(H) + size_t(j);
            // 12 points of which 5 lie above 0 give no elevation row. The limit also keeps an
            // empty list from reaching min_element and the division.
            if (counts[k] < 10 || values[k].size() < 10) continue;
            const auto& v = values[k];
            double sum = 0;
            for (double d : v) sum += d;
            rows.push_back({h.minX + i * cell + cell / 2, h.minY + j * cell + cell / 2, *std::min_element(v.begin(), v.end()),
                            *std::max_element(v.begin(), v.end()), sum / double(v.size())});
        }
    return rows;
}

TEST(MetricToolsData, MegaplotTablesFromTheMenu)
{
    OMBRIO_SAMPLE_OR_SKIP(sample, "las/Megaplot.las");
    ombrio_test::TempDir dir;
    const QString las = QString::fromStdString(dir.copy(sample));
    OmbrioIO::CLASIO file;
    ASSERT_TRUE(file.LoadFile(las.toStdString()));
    ASSERT_TRUE(file.ReadData(nullptr));

    MainWindow w(nullptr, {"Ombrio"});
    w.AddFiles({las});
    struct Road {
        QAction* action;
        QString suffix;
        bool elevation;
        int minCol, maxCol, meanCol;
    } roads[] = {{w.ui->actionDensity_Metrics, "_ElevationMetrics.csv", true, 28, 27, 29},
                 {w.ui->actionPercentiles, "_IntensityMetrics.csv", false, 26, 23, 24}};
    for (const Road& road : roads) {
        SCOPED_TRACE(road.suffix.toStdString());
        ombrio_test::ToolDialogDriver driver;
        // The cell size typed here must equal the 10 given to Recompute.
        driver.Pick("comboBox", 0).Set("lineEdit", "10").Set("lineEdit_2", "10");
        driver.RunFromMenu(road.action);
        const QString out = QString::fromStdString(dir.file("Megaplot")) + road.suffix;
        ASSERT_TRUE(w.TableList.contains(out)) << driver.Messages().join(" | ").toStdString();

        const auto expected = Recompute(file, 10, road.elevation);
        const auto table = ombrio_test::ReadCsvTable(out.toStdString());
        ASSERT_EQ(table.rows.size(), expected.size());
        // Without a row the loop below would check nothing and pass.
        ASSERT_FALSE(expected.empty());
        for (size_t i = 0; i < expected.size(); ++i) {
            const auto& row = table.rows[i];
            // Guards the column indexes below, which go up to 29 of 60 and 26 of 46.
            ASSERT_EQ(row.size(), road.elevation ? 60u : 46u);
            EXPECT_NEAR(row[0], expected[i].x, 5e-7);
            EXPECT_NEAR(row[1], expected[i].y, 5e-7);
            EXPECT_NEAR(row[size_t(road.minCol)], expected[i].min, 5e-7);
            EXPECT_NEAR(row[size_t(road.maxCol)], expected[i].max, 5e-7);
            EXPECT_NEAR(row[size_t(road.meanCol)], expected[i].mean, 1e-5);
        }
    }
}

} // namespace
