#include "RegressionEngine.h"

#include "LASIO.h"
#include "LasFileWriter.h"
#include "RecordingPrompts.h"
#include "RecordingProgress.h"
#include "TestData.h"

#include <gtest/gtest.h>

#include <fstream>
#include <memory>

using regression::RegressionMethod;
using regression::RunParameters;
using regression::TrainingTable;

namespace {

using Points = std::vector<OmbrioIO::PointCloud>;

void WriteText(const std::string& path, const std::string& text)
{
    std::ofstream out(path, std::ios::binary);
    out << text;
}

// `count` points on a small ring around (x, y), heights varying.
void AddCluster(Points& pts, double x, double y, int count, double radius = 1.0)
{
    for (int i = 0; i < count; ++i) {
        const double a = 6.283185307 * i / count;
        OmbrioIO::PointCloud p = ombrio_test::LasPoint(x + radius * std::cos(a), y + radius * std::sin(a),
                                                       1.0 + 2.5 * i, 1, uint16_t(1 + i % 2));
        p.intensity = uint16_t(100 + 7 * i);
        pts.push_back(p);
    }
}

// Two tiles side by side, A over x 0..100 and B over x 100..200 (y 0..100), each with its
// corners so that the header extents are exact.
class RegressionTrainingTable : public ::testing::Test {
protected:
    ombrio_test::TempDir dir;
    Points a, b;
    RunParameters params;

    void SetUp() override
    {
        a.push_back(ombrio_test::LasPoint(0, 0, 0));
        a.push_back(ombrio_test::LasPoint(100, 100, 0));
        b.push_back(ombrio_test::LasPoint(100, 0, 0));
        b.push_back(ombrio_test::LasPoint(200, 100, 0));
        // Line 2: 10 points, used. Line 3: 9 points, skipped with a step.
        AddCluster(a, 20, 20, 10);
        AddCluster(a, 20, 60, 9);
        // A square plot [90, 100] x [45, 55] touches B along x = 100: only A's 9 points count.
        AddCluster(a, 95, 50, 9, 2.0);
        for (int i = 0; i < 5; ++i) b.push_back(ombrio_test::LasPoint(100, 48 + i, 3));
        // A circle plot on the tile edge: 6 points in each tile, 12 together.
        for (int i = 0; i < 6; ++i) {
            a.push_back(ombrio_test::LasPoint(97.5 + 0.4 * i, 80, 2 + i));
            b.push_back(ombrio_test::LasPoint(100.5 + 0.4 * i, 80, 5 + i));
        }
        ASSERT_TRUE(ombrio_test::WriteLasFile(dir.file("a.las"), a));
        ASSERT_TRUE(ombrio_test::WriteLasFile(dir.file("b.las"), b));
        std::vector<std::string> files{dir.file("a.las"), dir.file("b.las")};
        ASSERT_TRUE(OmbrioIO::CreateLASExtent(files, params.extents));
        params.samplePath = QString::fromStdString(dir.file("plots.csv"));
        params.xField = 1;
        params.yField = 2;
        params.valueField = 3;
        params.plotType = 1;
        params.plotSize = 3;
        SetDefaultFlags(params.flags);
    }
};

} // namespace

// A table without plots, or whose plots hold too few points, ends the run with a box that
// names the table and the cause (the progress label closes with its dialog).
TEST_F(RegressionTrainingTable, TableWithoutUsablePlotsSaysWhy)
{
    const QString sample = QString::fromStdString(dir.file("plots.csv"));
    const QString noPlot = "The sample table " + sample + " holds no plot: it has no line after the header.";
    const struct {
        const char* name;
        std::string text;
        QString warning;
    } cases[] = {
        {"empty file", "", noPlot},
        {"header only", "id,x,y,v\n", noPlot},
        {"header and blank lines", "id,x,y,v\n\n  \n", noPlot},
        {"plots off the data by 5 km", "id,x,y,v\np1,5020,20,5\np2,5020,60,6\np3,5095,50,7\n",
         "None of the 3 plots of " + sample +
             " held the 10 points a plot needs: the LAS files have too few points within the plots, or none there."},
        {"too few points and a value that is not a number", "id,x,y,v\np1,20,60,5\np2,20,20,x\n",
         "No plot of " + sample + " can be used: 1 of its 2 plots held fewer than the 10 points a plot needs."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WriteText(dir.file("plots.csv"), c.text);
        ombrio_test::RecordingProgress progress;
        RecordingPrompts prompts;
        TrainingTable table;
        EXPECT_FALSE(regression::ReadTrainingTable(params, &progress, prompts, table));
        ASSERT_FALSE(prompts.warnings.empty());
        EXPECT_EQ(prompts.warnings.back().first, "Linear Regression");
        EXPECT_EQ(prompts.LastWarning(), c.warning);
    }
}

TEST_F(RegressionTrainingTable, UnreadableFileAndShortHeaderWarn)
{
    RecordingPrompts prompts;
    TrainingTable table;
    params.samplePath = QString::fromStdString(dir.file("missing.csv"));
    EXPECT_FALSE(regression::ReadTrainingTable(params, nullptr, prompts, table));
    ASSERT_EQ(prompts.warnings.size(), 1u);
    EXPECT_EQ(prompts.warnings[0].first, "Linear Regression");
    EXPECT_EQ(prompts.warnings[0].second, "Unable to open the Sample data!");

    params.samplePath = QString::fromStdString(dir.file("plots.csv"));
    params.method = RegressionMethod::SupportVector;
    WriteText(dir.file("plots.csv"), "x,y\n1,2\n");
    EXPECT_FALSE(regression::ReadTrainingTable(params, nullptr, prompts, table));
    EXPECT_EQ(prompts.warnings.back().first, "Support Vector Regression");
    EXPECT_EQ(prompts.LastWarning(), "The Sample Fields less than 3!");

    // Three fields, two of them empty, pass the header test.
    WriteText(dir.file("plots.csv"), "id,,\r\n1,20,20,5\r\n");
    params.xField = 1;
    prompts.warnings.clear();
    EXPECT_TRUE(regression::ReadTrainingTable(params, nullptr, prompts, table));
    EXPECT_TRUE(prompts.warnings.empty());
    EXPECT_EQ(table.n, 1);
}

// Every kind of line in one file, with the steps each makes.
TEST_F(RegressionTrainingTable, LinesPlotsStepsAndRowOrder)
{
    WriteText(dir.file("plots.csv"),
              "id,x,y,v\n"          // 1
              "p1,20,20,5.5\n"      // 2: 10 points, kept
              "p2,20,60,6\n"        // 3: 9 points, skipped, one step
              "\n"                  // 4: blank, no step
              "p4,20\n"             // 5: two fields, logged and named, no step
              "p5,20,20,NA\n"       // 6: dependent not a number, logged and named, one step
              "p6,100,80,7.25\n"    // 7: spans both tiles, kept
              "p7,5000,5000,1\n"    // 8: outside every tile, one step
              "p8,abc,20,2\n"       // 9: x not a number, logged and named, one step
              "p9,20,20,3\n");      // 10: kept
    for (RegressionMethod method : {RegressionMethod::NeuralNetwork, RegressionMethod::LinearEnter}) {
        params.method = method;
        ombrio_test::RecordingProgress progress;
        RecordingPrompts prompts;
        TrainingTable table;
        ASSERT_TRUE(regression::ReadTrainingTable(params, &progress, prompts, table));
        EXPECT_EQ(progress.stepNum, method == RegressionMethod::NeuralNetwork ? 10 : 9);
        EXPECT_EQ(progress.steps, 7);
        EXPECT_EQ(progress.messages.front(), "Reading Sample data...");
        EXPECT_EQ(progress.Message, "Reading Sample data Finished!");
        ASSERT_EQ(prompts.warnings.size(), 1u) << "one closing warning names the lines left out";
        EXPECT_EQ(prompts.LastWarning(), "These plots were left out, as a value of theirs is not a number:\n"
                                         "line 6 (v: \"NA\")\nline 9 (x: \"abc\")\n"
                                         "These plots were left out, as they have too few fields:\nline 5 (\"p4,20\")");
        ASSERT_EQ(prompts.logs.size(), 3);
        EXPECT_EQ(prompts.logs[0], "Sample line 5 skipped: \"p4,20\" has too few fields for the chosen columns.");
        EXPECT_EQ(prompts.logs[1], "Sample line 6 skipped: the dependent value \"NA\" is not a number.");
        EXPECT_EQ(prompts.logs[2], "Sample line 9 skipped: the field x \"abc\" is not a number.");
        EXPECT_EQ(table.leftOut, 5) << "lines 3, 5, 6, 8 and 9";

        ASSERT_EQ(table.n, 3);
        EXPECT_EQ(table.m, 18);
        EXPECT_EQ(table.lines, (std::vector<int>{2, 7, 10}));
        EXPECT_EQ(table.Y, (std::vector<double>{5.5, 7.25, 3}));
        ASSERT_EQ(table.X.size(), 3u * 18u);
    }
}

// The plot across the tile edge gets both tiles' points in extent order; the row is the
// matrix of exactly those points.
TEST_F(RegressionTrainingTable, PlotAcrossTwoTilesJoinsTheirPoints)
{
    WriteText(dir.file("plots.csv"), "id,x,y,v\np6,100,80,7.25\n");
    RecordingPrompts prompts;
    TrainingTable table;
    ASSERT_TRUE(regression::ReadTrainingTable(params, nullptr, prompts, table));
    ASSERT_EQ(table.n, 1);

    Points joined;
    ASSERT_TRUE(OmbrioIO::ReadData(dir.file("a.las"), 100, 80, 3, joined));
    const size_t fromA = joined.size();
    ASSERT_TRUE(OmbrioIO::ReadData(dir.file("b.las"), 100, 80, 3, joined));
    EXPECT_EQ(fromA, 6u);
    EXPECT_EQ(joined.size(), 12u);
    std::unique_ptr<double[]> row(CalculatePara(params.flags, joined, 97, 103, 77, 83, 6, 6, 1, 18));
    ASSERT_TRUE(row);
    for (int j = 0; j < 18; ++j) EXPECT_EQ(table.X[size_t(j)], row[j]) << j;
}

TEST_F(RegressionTrainingTable, SquarePlotTouchingATileEdgeReadsNothingFromIt)
{
    params.plotType = 0;
    params.plotSize = 10; // box [90, 100] x [45, 55]; tile B starts at x = 100
    WriteText(dir.file("plots.csv"), "id,x,y,v\nq,95,50,1\n");
    ombrio_test::RecordingProgress progress;
    RecordingPrompts prompts;
    TrainingTable table;
    // 9 points from A alone; B's 5 on the edge are not read.
    EXPECT_FALSE(regression::ReadTrainingTable(params, &progress, prompts, table));
    EXPECT_TRUE(prompts.LastWarning().startsWith("None of the 1 plots of ")) << prompts.LastWarning().toStdString();
    EXPECT_EQ(table.n, 0);
    EXPECT_EQ(progress.steps, 1);
}

TEST_F(RegressionTrainingTable, ReadErrorStopsAtTheFirstFailingFile)
{
    OmbrioIO::LASExtent ghost = params.extents[0];
    ghost.path = dir.file("gone.las");
    params.extents.insert(params.extents.begin(), ghost);
    WriteText(dir.file("plots.csv"), "id,x,y,v\np1,20,20,5\np9,20,20,3\n");
    ombrio_test::RecordingProgress progress;
    RecordingPrompts prompts;
    TrainingTable table;
    EXPECT_FALSE(regression::ReadTrainingTable(params, &progress, prompts, table));
    ASSERT_EQ(prompts.warnings.size(), 1u);
    EXPECT_EQ(prompts.LastWarning(), QString::fromStdString(ghost.path) + " Read Error!");
    EXPECT_EQ(progress.steps, 0);
}

TEST_F(RegressionTrainingTable, CancelStopsAtTheStepWithItsLabel)
{
    WriteText(dir.file("plots.csv"), "id,x,y,v\np1,20,20,5\np2,20,60,6\np9,20,20,3\n");
    ombrio_test::RecordingProgress progress;
    progress.cancelAt = 2;
    RecordingPrompts prompts;
    TrainingTable table;
    EXPECT_FALSE(regression::ReadTrainingTable(params, &progress, prompts, table));
    EXPECT_EQ(progress.steps, 2);
    EXPECT_EQ(progress.Message, "Reading Sample data Cancel! Exiting...");
    EXPECT_TRUE(prompts.warnings.empty());
}

TEST_F(RegressionTrainingTable, PlotTypeOutsideSquareAndCircleSkipsWithoutStep)
{
    params.plotType = 2;
    WriteText(dir.file("plots.csv"), "id,x,y,v\np1,20,20,5\n");
    ombrio_test::RecordingProgress progress;
    RecordingPrompts prompts;
    TrainingTable table;
    ASSERT_TRUE(regression::ReadTrainingTable(params, &progress, prompts, table));
    EXPECT_EQ(table.n, 0);
    EXPECT_EQ(progress.steps, 0);
}

// A plot line whose dependent value or coordinate is not a number, or that lacks a chosen
// field, is left out, counted and named in one warning after the reading (a blank line holds
// no plot); the report states the plots used and left out.
TEST_F(RegressionTrainingTable, LinesWithFieldsThatAreNotNumbersAreLeftOutAndNamed)
{
    struct Case {
        const char* name;
        const char* lines; // after the header, line 2 on
        int used;
        int leftOut;
        QString warning; // empty: none
    } cases[] = {
        {"all numbers", "p1,20,20,5\np2,20,20,6\n", 2, 0, {}},
        {"n/a value", "p1,20,20,n/a\np2,20,20,6\n", 1, 1,
         "These plots were left out, as a value of theirs is not a number:\nline 2 (v: \"n/a\")"},
        {"abc in y, empty value", "p1,20,abc,5\np2,20,20,\np3,20,20,4\n", 1, 2,
         "These plots were left out, as a value of theirs is not a number:\nline 2 (y: \"abc\")\nline 3 (v: \"\")"},
        {"too few points only", "p1,20,60,5\np2,20,20,6\n", 1, 1, {}},
        {"too few fields", "p1,20,20\np2,20,20,6\np3\n", 1, 2,
         "These plots were left out, as they have too few fields:\nline 2 (\"p1,20,20\")\nline 4 (\"p3\")"},
        {"too few fields and not a number", "p1,20\np2,20,20,x\np3,20,20,6\n", 1, 2,
         "These plots were left out, as a value of theirs is not a number:\nline 3 (v: \"x\")\n"
         "These plots were left out, as they have too few fields:\nline 2 (\"p1,20\")"},
        {"blank lines hold no plot", "\np2,20,20,6\n  \n", 1, 0, {}},
        {"nan and inf read as numbers but are left out", "p1,20,20,nan\np2,20,20,6\np3,inf,20,4\np4,20,20,-inf\n",
         1, 3,
         "These plots were left out, as a value of theirs is not a number:\nline 2 (v: \"nan\")\n"
         "line 4 (x: \"inf\")\nline 5 (v: \"-inf\")"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WriteText(dir.file("plots.csv"), std::string("id,x,y,v\n") + c.lines);
        RecordingPrompts prompts;
        TrainingTable table;
        ASSERT_TRUE(regression::ReadTrainingTable(params, nullptr, prompts, table));
        EXPECT_EQ(table.n, c.used);
        EXPECT_EQ(table.leftOut, c.leftOut);
        if (c.warning.isEmpty()) {
            EXPECT_TRUE(prompts.warnings.empty());
        } else {
            ASSERT_EQ(prompts.warnings.size(), 1u);
            EXPECT_EQ(prompts.warnings[0].first, "Linear Regression");
            EXPECT_EQ(prompts.LastWarning(), c.warning);
        }
        const QString report = regression::BuildReport(params, regression::TrainedModel(), "v", &table);
        EXPECT_TRUE(report.contains(QString("<p>Plots used: %1; left out: %2</p>").arg(c.used).arg(c.leftOut)))
            << report.left(300).toStdString();
    }
}
