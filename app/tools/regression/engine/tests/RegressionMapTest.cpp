#include "RegressionEngine.h"

#include "EpsgWkt.h"
#include "FileSizeLimit.h"
#include "LASIO.h"
#include "LasFileWriter.h"
#include "RasterIO.h"
#include "RecordingPrompts.h"
#include "RecordingProgress.h"
#include "TestData.h"

#include <QRegularExpression>
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>

using regression::RegressionMethod;
using regression::RunParameters;
using regression::TrainedModel;

namespace {

namespace fs = std::filesystem;
using Points = std::vector<OmbrioIO::PointCloud>;

constexpr double kNoData = -9999;
constexpr double kX0 = 1000, kY0 = 2000;
constexpr int kClusterPoints = 12;

// The value planted in raster cell (row, col): every point of its cluster has this height.
double Planted(int64_t row, int64_t col) { return 1 + double(row) + 0.05 * double(col); }

std::string ReadText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

class RegressionMap : public ::testing::Test {
protected:
    ombrio_test::TempDir dir;
    RunParameters params;
    TrainedModel model;
    RecordingPrompts prompts;
    ombrio_test::RecordingProgress progress;
    Points points; // every point written, for the brute-force expectations

    void SetUp() override
    {
        params.outputPath = QString::fromStdString(dir.file("map.tif"));
        TrainDoubling();
    }

    // The enter model fitted on y = 2 x over the median height alone, so that a cell's
    // prediction is twice its median height.
    void TrainDoubling()
    {
        params.method = RegressionMethod::LinearEnter;
        std::fill(params.flags, params.flags + kMetricCount, 0);
        params.flags[7] = 1; // Elev P50
        regression::HoldOut h;
        h.m = 1;
        h.k = 2;
        for (int i = 1; i <= 20; ++i) {
            h.trainX.push_back(i);
            h.trainY.push_back(2.0 * i);
        }
        h.testX = {3.5, 7};
        h.testY = {7, 14};
        RecordingPrompts quiet;
        ASSERT_TRUE(regression::TrainModel(params, h, nullptr, quiet, model));
        ASSERT_TRUE(regression::AssessModel(h, quiet, model));
    }

    // A tile over [kX0, kX0 + width] x [kY0, kY0 + height] (its corners set the header
    // extent) with a cluster of kClusterPoints at the centre of every map cell of size `cell`
    // whose centre lies inside, all at that cell's planted height.
    void PlantTile(const std::string& name, double width, double height, double cell,
                   const ombrio_test::LasLayout& layout = ombrio_test::LasLayout())
    {
        Points tile{ombrio_test::LasPoint(kX0, kY0, 0), ombrio_test::LasPoint(kX0 + width, kY0 + height, 0)};
        const double maxY = kY0 + height;
        for (int64_t i = 0; maxY - (i + 0.5) * cell > kY0; ++i)
            for (int64_t j = 0; (j + 0.5) * cell < width; ++j)
                for (int k = 0; k < kClusterPoints; ++k) {
                    const double a = 6.283185307 * k / kClusterPoints;
                    tile.push_back(ombrio_test::LasPoint(kX0 + (j + 0.5) * cell + 0.3 * std::cos(a),
                                                         maxY - (i + 0.5) * cell + 0.3 * std::sin(a),
                                                         Planted(i, j)));
                }
        AddTile(name, tile, layout);
    }

    void AddTile(const std::string& name, const Points& tile,
                 const ombrio_test::LasLayout& layout = ombrio_test::LasLayout())
    {
        ASSERT_TRUE(ombrio_test::WriteLasFile(dir.file(name), tile, layout));
        points.insert(points.end(), tile.begin(), tile.end());
        std::vector<std::string> files;
        for (const auto& e : params.extents) files.push_back(e.path);
        files.push_back(dir.file(name));
        ASSERT_TRUE(OmbrioIO::CreateLASExtent(files, params.extents));
    }

    bool Run() { return regression::WritePredictionMap(params, model, &progress, prompts); }

    // What the model says for a cell with too few points of its own: all metrics zero.
    double FromZeros() const
    {
        std::vector<double> zeros(size_t(model.m), 0.0);
        return model.PredictData(zeros.data(), model.m);
    }

    std::string Map() const { return params.outputPath.toStdString(); }

    std::vector<double> MapValues(int& width, int& height) const
    {
        OmbrioIO::CRasterIO raster;
        if (!raster.LoadFile(Map())) return {};
        width = raster.GetWidth();
        height = raster.GetHeight();
        std::vector<double> values(size_t(width) * size_t(height));
        if (!raster.GetRasterGrayBlock(1, 0, 0, width, height, values.data())) return {};
        return values;
    }

    // Points inside a box, edges included, as the area reads count them.
    size_t PointsIn(double left, double right, double bottom, double top) const
    {
        size_t n = 0;
        for (const auto& p : points) n += p.x >= left && p.x <= right && p.y >= bottom && p.y <= top;
        return n;
    }
};

TEST_F(RegressionMap, GridSizesOriginValuesAndNoData)
{
    struct Case {
        double width, height, plotSize;
        int cols, rows, steps;
    };
    const Case cases[] = {
        {50.4, 25.7, 1, 26, 13, 6},    // 3 x 2 blocks
        {20, 11.5, 1, 11, 6, 2},       // an eleventh column past the extent, a block of its own
        {24, 24, 1, 13, 13, 4},        // whole cells: the last blocks reach past the extent
        {45.5, 45.5, 11.28, 3, 3, 1},  // cell 22.56: three cells needed to cover 45.5
        {100, 70, 15, 4, 3, 1},        // cell 30: still blocks
        {100, 70, 15.25, 4, 3, 12},    // cell 30.5: cell by cell
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << " x " << c.height << " plot " << c.plotSize);
        params.extents.clear();
        points.clear();
        progress = ombrio_test::RecordingProgress();
        params.plotSize = c.plotSize;
        const double cell = 2 * c.plotSize;
        PlantTile("tile.las", c.width, c.height, cell);
        ASSERT_TRUE(Run()) << prompts.LastWarning().toStdString();
        EXPECT_TRUE(prompts.warnings.empty());
        EXPECT_EQ(progress.stepNum, c.steps);
        EXPECT_EQ(progress.steps, c.steps);
        EXPECT_EQ(progress.messages.front(), "Predict.....");

        const std::string info = ombrio_test::RunCommand("gdalinfo '" + Map() + "'");
        EXPECT_NE(info.find("Size is " + std::to_string(c.cols) + ", " + std::to_string(c.rows)), std::string::npos) << info;
        int width = 0, height = 0;
        const std::vector<double> values = MapValues(width, height);
        ASSERT_EQ(values.size(), size_t(c.cols) * size_t(c.rows));

        // Blocks of 10 x 10 cells (or single cells) laid on the map's grid; a block or cell
        // with fewer than 10 points is no data, every cell of the others is predicted, from
        // zero metrics where the cell itself holds no points.
        const bool blocks = cell <= 30;
        const int64_t span = blocks ? 10 : 1;
        const double maxY = kY0 + c.height;
        for (int64_t i = 0; i < c.rows; ++i)
            for (int64_t j = 0; j < c.cols; ++j) {
                const int64_t r0 = i / span * span, c0 = j / span * span;
                const double left = kX0 + c0 * cell, top = maxY - r0 * cell;
                const double right = left + std::min<int64_t>(span, c.cols - c0) * cell;
                const double bottom = top - std::min<int64_t>(span, c.rows - r0) * cell;
                const bool planted = (j + 0.5) * cell < c.width && maxY - (i + 0.5) * cell > kY0;
                const double expected = PointsIn(left, right, bottom, top) < 10 ? kNoData
                                        : planted                             ? 2 * Planted(i, j)
                                                                              : FromZeros();
                EXPECT_NEAR(values[size_t(i * c.cols + j)], expected, 1e-6) << "row " << i << " col " << j;
            }
    }
}

TEST_F(RegressionMap, GdalinfoShowsOriginPixelBandNoDataAndTheFirstCoordinateSystem)
{
    params.plotSize = 1;
    PlantTile("plain.las", 50.4, 25.7, 2);
    // The second input carries a coordinate system; two points inside the first tile's extent.
    Points georeferenced{ombrio_test::LasPoint(kX0 + 1, kY0 + 24.7, Planted(0, 0)),
                         ombrio_test::LasPoint(kX0 + 3, kY0 + 24.7, Planted(0, 1))};
    AddTile("utm.las", georeferenced, ombrio_test::LasLayout().Wkt(ombrio_test::EpsgWkt(32617)));
    ASSERT_TRUE(Run());

    const std::string info = ombrio_test::RunCommand("gdalinfo '" + Map() + "'");
    EXPECT_NE(info.find("Size is 26, 13"), std::string::npos) << info;
    const QString text = QString::fromStdString(info);
    QRegularExpressionMatch m = QRegularExpression(R"(Origin = \(([-0-9.]+),([-0-9.]+)\))").match(text);
    ASSERT_TRUE(m.hasMatch());
    EXPECT_NEAR(m.captured(1).toDouble(), 1000, 1e-9);
    EXPECT_NEAR(m.captured(2).toDouble(), 2025.7, 1e-9);
    m = QRegularExpression(R"(Pixel Size = \(([-0-9.]+),([-0-9.]+)\))").match(text);
    ASSERT_TRUE(m.hasMatch());
    EXPECT_DOUBLE_EQ(m.captured(1).toDouble(), 2);
    EXPECT_DOUBLE_EQ(m.captured(2).toDouble(), -2);
    EXPECT_NE(info.find("Band 1 Block=26x"), std::string::npos);
    EXPECT_NE(info.find("Type=Float64"), std::string::npos);
    EXPECT_EQ(info.find("Band 2"), std::string::npos);
    EXPECT_NE(info.find("NoData Value=-9999"), std::string::npos);
    EXPECT_NE(info.find("ID[\"EPSG\",32617]"), std::string::npos) << info;
}

TEST_F(RegressionMap, BlockOfNinePointsIsNoDataAndOfTenIsPredictedThroughout)
{
    params.plotSize = 1;
    for (int count : {10, 9}) {
        SCOPED_TRACE(count);
        params.extents.clear();
        points.clear();
        // Points along the diagonal of an 18 m square: one block of 10 x 10 cells.
        Points tile;
        for (int k = 0; k < count; ++k)
            tile.push_back(ombrio_test::LasPoint(kX0 + 18.0 * k / (count - 1), kY0 + 18.0 * k / (count - 1), 5));
        AddTile("diagonal.las", tile);
        if (count == 10) {
            ASSERT_TRUE(Run());
            int width = 0, height = 0;
            const std::vector<double> values = MapValues(width, height);
            ASSERT_EQ(values.size(), 100u);
            // Every cell is predicted; each holds too few points for metrics of its own, so
            // it is predicted from zero metrics.
            for (double v : values) EXPECT_NEAR(v, FromZeros(), 1e-6);
        } else {
            // Nine points: the map would be no-data throughout, which is no result.
            EXPECT_FALSE(Run());
            EXPECT_FALSE(fs::exists(Map()));
            ASSERT_EQ(prompts.warnings.size(), 1u);
            EXPECT_EQ(prompts.warnings[0].second, "No cell of the map holds enough points for a prediction!");
        }
    }
}

TEST_F(RegressionMap, CellByCellCountsAPointOnASharedEdgeInBothCells)
{
    // Cells of 30.5 m; coordinates on a 0.5 m lattice, so the edge x = 1030.5 is exact.
    params.plotSize = 15.25;
    Points tile{ombrio_test::LasPoint(kX0, kY0, 7), ombrio_test::LasPoint(kX0 + 61, kY0 + 30.5, 7)};
    for (int k = 0; k < 5; ++k) {
        tile.push_back(ombrio_test::LasPoint(kX0 + 10 + k, kY0 + 15, 7));   // inside cell 0
        tile.push_back(ombrio_test::LasPoint(kX0 + 30.5, kY0 + 10 + k, 7)); // on the edge
        tile.push_back(ombrio_test::LasPoint(kX0 + 40 + k, kY0 + 15, 7));   // inside cell 1
    }
    AddTile("edge.las", tile, ombrio_test::LasLayout().Scale(0.5));
    ASSERT_TRUE(Run());
    int width = 0, height = 0;
    const std::vector<double> values = MapValues(width, height);
    ASSERT_EQ(values.size(), 3u);
    // Cell 0 reads 11 points, but its metrics see only the six on or inside its lower and
    // left edges; cell 1 reads and sees its five and the five on its left edge; the third
    // cell lies past the tile.
    EXPECT_NEAR(values[0], FromZeros(), 1e-6);
    EXPECT_NEAR(values[1], 14, 1e-6);
    EXPECT_EQ(values[2], kNoData);
}

TEST_F(RegressionMap, CancelDuringThePassLeavesAPartialFileAndStopsAtAWholeRow)
{
    // Blocks: the first block is written, then the run stops.
    params.plotSize = 1;
    PlantTile("tile.las", 50.4, 25.7, 2);
    progress.cancelAt = 1;
    EXPECT_FALSE(Run());
    EXPECT_TRUE(fs::exists(Map()));
    EXPECT_EQ(progress.steps, 1);
    EXPECT_EQ(progress.messages.back(), "Predicting Cancel! Exiting...");
    EXPECT_TRUE(prompts.warnings.empty());

    // Cells: a cancel in the second row still finishes and writes that row.
    params.extents.clear();
    points.clear();
    progress = ombrio_test::RecordingProgress();
    params.plotSize = 15.25;
    PlantTile("cells.las", 100, 70, 30.5);
    progress.cancelAt = 6;
    EXPECT_FALSE(Run());
    EXPECT_EQ(progress.steps, 8); // two rows of four cells
    EXPECT_EQ(progress.messages.back(), "Predicting Cancel! Exiting...");
    int width = 0, height = 0;
    const std::vector<double> values = MapValues(width, height);
    ASSERT_EQ(values.size(), 12u);
    EXPECT_NEAR(values[4], 2 * Planted(1, 0), 1e-6);
    EXPECT_NEAR(values[6], 2 * Planted(1, 2), 1e-6);
}

TEST_F(RegressionMap, CancelBeforeTheMapLeavesAnEarlierFileUntouched)
{
    params.plotSize = 1;
    PlantTile("tile.las", 50.4, 25.7, 2);
    { std::ofstream(Map()) << "earlier map"; }
    progress.cancelAtPos = 0; // pressed while training
    EXPECT_FALSE(Run());
    EXPECT_EQ(ReadText(Map()), "earlier map");
    EXPECT_EQ(progress.steps, 0);
    EXPECT_EQ(progress.messages.back(), "Predicting Cancel! Exiting...");
    EXPECT_TRUE(prompts.warnings.empty());
}

TEST_F(RegressionMap, AbsurdGridIsRefusedBeforeAnyFile)
{
    PlantTile("tile.las", 50.4, 25.7, 2);
    params.plotSize = 0.001; // 25,200 x 12,850 cells
    EXPECT_FALSE(Run());
    EXPECT_FALSE(fs::exists(Map()));
    ASSERT_EQ(prompts.warnings.size(), 1u);
    EXPECT_EQ(prompts.warnings[0].first, "Linear Regression");
    EXPECT_EQ(prompts.warnings[0].second,
              "The prediction map would have more than 100 million cells! Please set a larger plot size.");
}

TEST_F(RegressionMap, MapThatCannotBeCreatedIsAFailure)
{
    params.plotSize = 1;
    PlantTile("tile.las", 50.4, 25.7, 2);
    params.outputPath = QString::fromStdString(dir.file("missing/map.tif"));
    EXPECT_FALSE(Run());
    ASSERT_EQ(prompts.warnings.size(), 1u);
    EXPECT_EQ(prompts.warnings[0].second, "Write TIF File Failed.!");
}

TEST_F(RegressionMap, FailedWriteWarnsOnceAndStops)
{
    params.plotSize = 1;
    PlantTile("tile.las", 198, 198, 2); // 100 x 100 cells, 80,000 bytes of samples
    Points probe; // the spatial index is written before the limit
    OmbrioIO::ReadData(dir.file("tile.las"), kX0, kX0 + 1, kY0, kY0 + 1, probe);
    {
        ombrio_test::FileSizeLimit limit(20000);
        ASSERT_TRUE(limit.active());
        EXPECT_FALSE(Run());
    }
    ASSERT_EQ(prompts.warnings.size(), 1u);
    EXPECT_EQ(prompts.warnings[0].second, "Write TIF File Failed.!");
    EXPECT_LT(progress.steps, progress.stepNum);
}

TEST_F(RegressionMap, UnreadableTileEndsTheMapWithReadError)
{
    params.plotSize = 1;
    PlantTile("good.las", 50.4, 25.7, 2);
    PlantTile("bad.las", 50.4, 25.7, 2);
    // The tile goes bad after the run listed it.
    { std::ofstream(dir.file("bad.las"), std::ios::trunc) << "not a LAS file"; }
    EXPECT_FALSE(Run());
    ASSERT_EQ(prompts.warnings.size(), 1u);
    EXPECT_EQ(prompts.warnings[0].second, QString::fromStdString(dir.file("bad.las")) + " Read Error!");
    EXPECT_EQ(progress.steps, 0);
}

TEST_F(RegressionMap, NoExtentWarnsAndDegenerateExtentStopsSilently)
{
    struct Case {
        RegressionMethod method;
        const char* title;
        const char* text;
    };
    const Case cases[] = {
        {RegressionMethod::NeuralNetwork, "Artificial Neural Network Regression", "Get All Las Files' Extent Error!"},
        {RegressionMethod::SupportVector, "Support Vector Regression", "Get All Las Files' Extent Error!"},
        {RegressionMethod::LinearEnter, "Linear Regression", "Get All Las Files's Extent Error!"},
        {RegressionMethod::LinearStepwise, "Stepwise Regression", "Get All Las Files's Extent Error!"},
    };
    params.plotSize = 1;
    params.extents = {OmbrioIO::LASExtent{dir.file("gone.las"), 0, 10, 0, 10, 0, 1}};
    for (const Case& c : cases) {
        params.method = c.method;
        RecordingPrompts said;
        EXPECT_FALSE(regression::WritePredictionMap(params, model, &progress, said));
        ASSERT_EQ(said.warnings.size(), 1u);
        EXPECT_EQ(said.warnings[0].first, c.title);
        EXPECT_EQ(said.warnings[0].second, c.text);
    }

    params.method = RegressionMethod::LinearEnter;
    params.extents.clear();
    Points line;
    for (int k = 0; k < 20; ++k) line.push_back(ombrio_test::LasPoint(kX0, kY0 + k, 3));
    AddTile("line.las", line);
    EXPECT_FALSE(Run());
    EXPECT_TRUE(prompts.warnings.empty());
    EXPECT_FALSE(fs::exists(Map()));
}

} // namespace
