/*
 * Checks the regression engine against results worked out independently from sample files, and
 * skips a test when its data is absent. The first test compares the training table with metrics
 * recomputed from raw points, the second takes a ready table through split, training and
 * assessment, and the third trains on made-up data and compares the written raster with medians
 * binned by hand. The engine calls build on each other: a HoldOut feeds TrainModel, whose model
 * goes through AssessModel before the map is written. Percentile serves both the metric and the
 * map checks.
 */
#include "RegressionEngine.h"

#include "CsvTable.h"
#include "LASIO.h"
#include "RasterIO.h"
#include "RecordingPrompts.h"
#include "RecordingProgress.h"
#include "TestData.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>

using regression::HoldOut;
using regression::RegressionMethod;
using regression::RunParameters;
using regression::TrainedModel;
using regression::TrainingTable;

namespace {

using Points = std::vector<OmbrioIO::PointCloud>;

const double kLevels[15] = {1, 5, 10, 20, 25, 30, 40, 50, 60, 70, 75, 80, 90, 95, 99};

// Interpolates linearly between the two nearest ranks. With 5 values and level 30, h is 1.2, so
// the result lies a fifth of the way from sorted[1] to sorted[2]. The input must be sorted
// ascending and not empty, since size() - 1 would wrap around.
double Percentile(const std::vector<double>& sorted, double level)
{
    const double h = (sorted.size() - 1) * level / 100.0;
    const size_t lo = size_t(std::floor(h));
    // Level 100 or a single value leaves no upper neighbour to read, so the last value is the
    // answer.
    if (lo + 1 >= sorted.size()) return sorted.back();
    return sorted[lo] + (h - lo) * (sorted[lo + 1] - sorted[lo]);
}

// The 43 metrics of one plot's points, computed the plain way.
std::vector<double> PlotMetrics(const Points& pts)
{
    std::vector<double> z, in;
    for (const auto& p : pts) {
        z.push_back(p.z);
        in.push_back(p.intensity);
    }
    std::sort(z.begin(), z.end());
    std::sort(in.begin(), in.end());
    // The push order fixes the column numbers the table is compared by: 15 height percentiles, 10
    // height slices, 15 intensity percentiles, then lai, gap and cover.
    std::vector<double> out;
    for (double l : kLevels) out.push_back(Percentile(z, l));
    const double lo = z.front(), span = z.back() - z.front();
    std::vector<double> slices(10, 0.0);
    // The highest point would land in slice 10, so it is capped into slice 9: with heights 0 to
    // 20, 20 gives 10 and becomes 9. When the heights are equal the span is zero, and slice 0
    // takes the points without a division.
    for (double v : z) slices[size_t(span > 0 ? std::min(9.0, std::floor(10 * (v - lo) / span)) : 0)] += 1;
    for (double s : slices) out.push_back(s / z.size());
    for (double l : kLevels) out.push_back(Percentile(in, l));

    int first = 0, firstHigh = 0, low = 0;
    float angles = 0;
    for (const auto& p : pts) {
        if (p.returnNumber == 1) {
            ++first;
            // Both comparisons with 2.0 are strict, so a point at exactly 2.0 counts neither as
            // high here nor as low below.
            if (p.z > 2.0) ++firstHigh;
            angles += float(std::abs(int(p.scanAngleRank)) * 3.14159 / 180);
        }
        if (p.z < 2.0) ++low;
    }
    const double gap = double(low) / pts.size();
    double cover = 0, lai = 0;
    if (first >= 1 && firstHigh >= 1) {
        cover = double(firstHigh) / first;
        // A gap of 0 has no finite logarithm, so lai then stays 0. With a gap of 0.5 and angles of
        // 0 it comes to 0.693 / 0.5, about 1.386.
        if (cover >= 0.001 && gap != 0) lai = -std::cos(angles / pts.size()) * std::log(gap) / 0.5;
    }
    out.push_back(lai);
    out.push_back(gap);
    out.push_back(cover);
    return out;
}

// Header and lines of a table with text fields.
std::vector<std::string> TextLines(const std::string& path)
{
    std::vector<std::string> lines;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) lines.push_back(line);
    return lines;
}

} // namespace

TEST(RegressionEngineData, EfiPlotsOnMegaplotGiveTheirPlotMetrics)
{
    const std::string las = ombrio_test::DataFile("las/Megaplot.las");
    const std::string csv = ombrio_test::DataFile("table/efi_plot.csv");
    if (las.empty() || csv.empty()) GTEST_SKIP() << "sample data not found (../shared/data)";
    ombrio_test::TempDir dir;
    RunParameters params;
    params.method = RegressionMethod::NeuralNetwork;
    std::vector<std::string> files{dir.copy(las)};
    ASSERT_TRUE(OmbrioIO::CreateLASExtent(files, params.extents));
    params.samplePath = QString::fromStdString(dir.copy(csv));
    params.xField = 0;
    params.yField = 1;
    params.valueField = 3;
    params.plotType = 1;
    params.plotSize = 11.28;
    // Switches on the full set of metrics, which is why the table must come out 43 columns wide.
    std::fill(std::begin(params.flags), std::end(params.flags), 1);

    ombrio_test::RecordingProgress progress;
    RecordingPrompts prompts;
    TrainingTable table;
    ASSERT_TRUE(regression::ReadTrainingTable(params, &progress, prompts, table));
    ASSERT_EQ(table.n, 5);
    ASSERT_EQ(table.m, 43);
    EXPECT_EQ(progress.stepNum, 6);
    EXPECT_EQ(progress.steps, 5);

    // All points of the file, then each plot's circle by hand.
    const OmbrioIO::LASExtent& e = params.extents[0];
    Points all;
    ASSERT_TRUE(OmbrioIO::ReadData(files[0], e.minX, e.maxX, e.minY, e.maxY, all));
    const std::vector<std::string> plots = TextLines(csv);
    ASSERT_EQ(plots.size(), 6u);
    for (size_t i = 0; i < 5; ++i) {
        const auto fields = ombrio_test::SplitFields(plots[i + 1]);
        const double cx = std::stod(fields[0]), cy = std::stod(fields[1]);
        Points mine;
        for (const auto& p : all)
            if (std::sqrt((p.x - cx) * (p.x - cx) + (p.y - cy) * (p.y - cy)) <= 11.28) mine.push_back(p);
        // PlotMetrics reads the first and last height, so an empty circle must stop the test here.
        ASSERT_GE(mine.size(), 10u);
        const std::vector<double> expected = PlotMetrics(mine);
        EXPECT_EQ(table.Y[i], std::stod(fields[3]));
        // X is stored row by row, so metric j of plot i sits at i * 43 + j. The tolerance grows
        // with the value: about 2.1e-4 for an expected 20, and never below 1e-5.
        for (int j = 0; j < 43; ++j)
            EXPECT_NEAR(table.X[i * 43 + size_t(j)], expected[size_t(j)], 1e-5 * (1 + std::fabs(expected[size_t(j)])))
                << "plot " << i << " metric " << kMetricNames[j];
    }
}

// Real field plots with precomputed metrics: split, fitted and assessed by both linear methods.
TEST(RegressionEngineData, QuatreMontagnesSplitFittedAndAssessed)
{
    const std::string csv = ombrio_test::DataFile("table/quatre_montagnes.csv");
    if (csv.empty()) GTEST_SKIP() << "sample data not found (../shared/data)";
    const std::vector<std::string> raw = TextLines(csv);
    ASSERT_FALSE(raw.empty());
    const auto header = ombrio_test::SplitFields(raw[0]);
    // Names must match the header text exactly: a miss yields the header's length, an index one
    // past the last column.
    auto column = [&](const char* name) {
        return int(std::find(header.begin(), header.end(), name) - header.begin());
    };
    const int yAt = column("G_m2_ha");
    const std::vector<int> xAt{column("zmax"), column("zmean"), column("zsd"), column("zq50"),
                               column("zq95"), column("pzabove2"), column("imean")};
    TrainingTable table;
    table.m = int(xAt.size());
    for (size_t i = 1; i < raw.size(); ++i) {
        const auto f = ombrio_test::SplitFields(raw[i]);
        // Appends the seven predictors of a row together, giving the row-by-row layout that goes
        // with table.m.
        for (int c : xAt) table.X.push_back(std::stod(f[size_t(c)]));
        table.Y.push_back(std::stod(f[size_t(yAt)]));
    }
    table.n = int(table.Y.size());
    ASSERT_EQ(table.n, 96);

    for (RegressionMethod method : {RegressionMethod::LinearEnter, RegressionMethod::LinearStepwise}) {
        RunParameters params;
        params.method = method;
        params.holdOut = 25;
        // Reseeding inside the loop gives both methods the same std::rand sequence, whichever runs
        // first.
        std::srand(17);
        ombrio_test::RecordingProgress progress;
        RecordingPrompts prompts;
        HoldOut h;
        ASSERT_TRUE(regression::SplitHoldOut(params, table, &progress, prompts, h));
        // 25 percent of the 96 rows is 24.
        EXPECT_EQ(h.k, 24);
        TrainedModel model;
        ASSERT_TRUE(regression::TrainModel(params, h, &progress, prompts, model));
        ASSERT_TRUE(regression::AssessModel(h, prompts, model));
        EXPECT_TRUE(prompts.warnings.empty());
        EXPECT_GT(model.RMSE(), 0);
        EXPECT_GE(model.R(), 0);
        EXPECT_LE(model.R(), 1);
        EXPECT_FALSE(model.rmseText.isEmpty());
        // Seven predictors mean 7 coefficients, or 8 when the model reports fellBack.
        EXPECT_EQ(model.Coefficients().size(), size_t(table.m) + (model.fellBack ? 1 : 0));
    }
}

// The map of Megaplot with circle plots of 11.28 m: cells of 22.56 m, each predicted from
// its own median height by a model that returns its input.
TEST(RegressionEngineData, MegaplotMapCellsFollowTheirMedianHeights)
{
    const std::string las = ombrio_test::DataFile("las/Megaplot.las");
    if (las.empty()) GTEST_SKIP() << "sample data not found (../shared/data)";
    ombrio_test::TempDir dir;
    RunParameters params;
    params.method = RegressionMethod::LinearStepwise;
    std::vector<std::string> files{dir.copy(las)};
    ASSERT_TRUE(OmbrioIO::CreateLASExtent(files, params.extents));
    params.plotSize = 11.28;
    params.outputPath = QString::fromStdString(dir.file("map.tif"));
    std::fill(std::begin(params.flags), std::end(params.flags), 0);
    // Index 7 is also where 50 stands in kLevels. One flag gives one predictor, which must agree
    // with h.m = 1 below.
    params.flags[7] = 1; // Elev P50

    HoldOut h;
    h.m = 1;
    h.k = 2;
    // The 41 training pairs lie exactly on y = x, as do the two test pairs, so the fitted line
    // passes a median height through unchanged.
    for (int i = 0; i <= 40; ++i) {
        h.trainX.push_back(i);
        h.trainY.push_back(i);
    }
    h.testX = {3, 7};
    h.testY = {3, 7};
    RecordingPrompts prompts;
    TrainedModel model;
    ASSERT_TRUE(regression::TrainModel(params, h, nullptr, prompts, model));
    ASSERT_TRUE(regression::AssessModel(h, prompts, model));
    ombrio_test::RecordingProgress progress;
    ASSERT_TRUE(regression::WritePredictionMap(params, model, &progress, prompts))
        << prompts.LastWarning().toStdString();
    EXPECT_EQ(progress.messages.front(), "Predicting.....");

    // Needs the gdalinfo tool on the path; the size, origin and pixel size it prints are the grid
    // the hand binning below relies on.
    const std::string info = ombrio_test::RunCommand("gdalinfo '" + dir.file("map.tif") + "'");
    EXPECT_NE(info.find("Size is 11, 11"), std::string::npos) << info;
    EXPECT_NE(info.find("Origin = (684766.390000000013970,5018007.250000000000000)"), std::string::npos) << info;
    EXPECT_NE(info.find("Pixel Size = (22.559999999999999,-22.559999999999999)"), std::string::npos) << info;
    EXPECT_NE(info.find("NoData Value=-9999"), std::string::npos);

    // Each cell holds the points of its half-open square, the lower and left edges included.
    // A point on a cell edge may fall either way by rounding, so the cells beside it are not
    // compared.
    const OmbrioIO::LASExtent& e = params.extents[0];
    Points all;
    ASSERT_TRUE(OmbrioIO::ReadData(files[0], e.minX, e.maxX, e.minY, e.maxY, all));
    const double cell = 22.56;
    // One entry per cell of the 11 by 11 grid, numbered row by row from the top left as i * 11 +
    // j.
    std::vector<std::vector<double>> heights(121);
    std::vector<bool> onEdge(121, false);
    auto mark = [&](int i, int j) {
        // Lines on the outer border have a neighbour at -1 or 11, which is ignored here.
        if (i >= 0 && i < 11 && j >= 0 && j < 11) onEdge[size_t(i * 11 + j)] = true;
    };
    for (const auto& p : all) {
        const double gx = (p.x - e.minX) / cell, gy = (e.maxY - p.y) / cell;
        const int j = int(std::floor(gx));
        // gy grows downward from maxY, so ceil minus one puts a point on a lower edge into the
        // cell above it: gy = 1 gives row 0, while floor would give row 1.
        const int i = int(std::ceil(gy)) - 1;
        if (i >= 0 && i < 11 && j >= 0 && j < 11) heights[size_t(i * 11 + j)].push_back(p.z);
        // A point within 1e-6 of a cell width from a vertical line rules out both sides: gx = 3
        // marks columns 2 and 3.
        if (std::fabs(gx - std::round(gx)) < 1e-6) {
            mark(i, int(std::round(gx)) - 1);
            mark(i, int(std::round(gx)));
        }
        if (std::fabs(gy - std::round(gy)) < 1e-6) {
            mark(int(std::round(gy)) - 1, j);
            mark(int(std::round(gy)), j);
        }
    }
    OmbrioIO::CRasterIO map;
    ASSERT_TRUE(map.LoadFile(dir.file("map.tif")));
    std::vector<double> values(121);
    ASSERT_TRUE(map.GetRasterGrayBlock(1, 0, 0, 11, 11, values.data()));
    int compared = 0;
    for (size_t k = 0; k < values.size(); ++k) {
        if (onEdge[k]) continue;
        ++compared;
        std::vector<double>& z = heights[k];
        std::sort(z.begin(), z.end());
        // Cells with fewer than 10 points are expected to hold 0, not the NoData value; this also
        // keeps empty cells away from Percentile.
        const double expected = z.size() < 10 ? 0.0 : Percentile(z, 50);
        EXPECT_NEAR(values[k], expected, 1e-6) << "cell " << k << " of " << z.size() << " points";
    }
    // Guards against passing with hardly a cell checked, since skipped cells raise no failure.
    EXPECT_GE(compared, 30); // coordinates in centimetres put many points on the 22.56 m lines
}
