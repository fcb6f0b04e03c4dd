// The one launch mechanism, driven with stand-in dialogs of the three tool families.
#include "MainWindow.h"
#include "ModalResponder.h"
#include "TestData.h"
#include "ui_MainWindow.h"

#include <QDialog>
#include <QTableWidget>
#include <QTextEdit>
#include <gtest/gtest.h>

#include "ScenceControl.h"

#include <fstream>
#include <iostream>

namespace {

// What the stand-ins saw, in call order.
struct Record {
    QStringList calls;
    int result = 0;          // what exec answers
    QStringList results;     // what an accepted run offers
    int alive = 0;           // stand-ins not yet destroyed
};
Record rec;

QString Join(const QStringList& l) { return l.join('|'); }

// A point tool: named project lists, ResultList, two combo boxes.
class PointTool : public QDialog {
public:
    explicit PointTool(QWidget* parent) : QDialog(parent) { ++rec.alive; rec.calls << "new:" + QString(parent ? "parent" : "none"); }
    ~PointTool() override { --rec.alive; }
    QStringList ProjectLasList, ProjectVectorList, ResultList;
    void InitComboBoxes() { rec.calls << "InitComboBoxes:" + Join(ProjectLasList) + "/" + Join(ProjectVectorList); }
    void ClearInputs() { rec.calls << "ClearInputs"; }
    int exec() override
    {
        rec.calls << "exec";
        ProjectLasList << "changed by the dialog";
        if (rec.result) ResultList = rec.results;
        return rec.result;
    }
};

// A point tool that takes no ClearInputs call.
class TileTool : public PointTool {
public:
    using PointTool::PointTool;
    void InitComboBox() { rec.calls << "InitComboBox:" + Join(ProjectLasList); }
};

// A surface tool: projectFiles and resultFiles.
class SurfaceTool : public QDialog {
public:
    explicit SurfaceTool(QWidget* parent) : QDialog(parent) { ++rec.alive; }
    ~SurfaceTool() override { --rec.alive; }
    QStringList projectFiles, resultFiles;
    void InitComboBox() { rec.calls << "InitComboBox:" + Join(projectFiles); }
    void ClearInputs() { rec.calls << "ClearInputs"; }
    int exec() override
    {
        rec.calls << "exec";
        if (rec.result) resultFiles = rec.results;
        return rec.result;
    }
};

// A regression tool: lasList, output and resultList.
class RegressionTool : public QDialog {
public:
    explicit RegressionTool(QWidget* parent) : QDialog(parent) { ++rec.alive; }
    ~RegressionTool() override { --rec.alive; }
    QStringList lasList, resultList;
    QTextEdit* output = nullptr;
    void InitComboBox() { rec.calls << "InitComboBox:" + Join(lasList) + (output ? "+log" : ""); }
    void ClearInputs() { rec.calls << QString("ClearInputs") + (output ? "+log" : ""); }
    int exec() override
    {
        rec.calls << QString("exec") + (output ? "+log" : "");
        if (output) output->append("Accuracy Report Path: report.txt");
        if (rec.result) resultList = rec.results;
        return rec.result;
    }
};

// A dialog with lists but nowhere to put its results.
class NoResultsTool : public QDialog {
public:
    QStringList ProjectLasList;
};

// The launcher refuses, at compile time, a dialog that would receive nothing.
static_assert(tool_launch::TakesAll<PointTool, LayerKind::Las, LayerKind::Vector>());
static_assert(!tool_launch::TakesAll<PointTool, LayerKind::Las, LayerKind::Raster>(), "no raster list member");
static_assert(!tool_launch::TakesAll<PointTool>(), "no list at all");
static_assert(tool_launch::TakesAll<SurfaceTool, LayerKind::Raster>());
static_assert(!tool_launch::TakesAll<SurfaceTool, LayerKind::Las, LayerKind::Raster>(), "one list member only");
static_assert(tool_launch::TakesAll<RegressionTool, LayerKind::Las>());
static_assert(!tool_launch::HasResults<NoResultsTool>() && tool_launch::HasResults<RegressionTool>());

class ToolLaunch : public ::testing::Test {
protected:
    void SetUp() override { rec = Record(); }

    // Readable table files for results: the project can take them without other readers.
    QString Table(const std::string& name)
    {
        const std::string path = dir.file(name);
        std::ofstream(path) << "X,Y,H\n1,2,3\n";
        return QString::fromStdString(path);
    }

    ombrio_test::TempDir dir;
    ombrio_test::ModalResponder responder;
};

TEST_F(ToolLaunch, HandsCopiesOfTheListsThenFillsClearsAndRuns)
{
    MainWindow w(nullptr, {"Ombrio"});
    w.LasList = QStringList{"a.las", "b.las", "c.las"};
    w.VectorList = QStringList{"roads.shp"};
    w.RasterList = QStringList{"dem.tif"};

    w.LaunchTool<PointTool, LayerKind::Las, LayerKind::Vector>(ClearInputs::Yes);
    EXPECT_EQ(rec.calls, QStringList({"new:none", "InitComboBoxes:a.las|b.las|c.las/roads.shp", "ClearInputs", "exec"}));
    EXPECT_EQ(w.LasList, QStringList({"a.las", "b.las", "c.las"})); // the dialog's copy is its own
    EXPECT_EQ(rec.alive, 0);

    rec.calls.clear();
    w.LaunchTool<TileTool, LayerKind::Las>(ClearInputs::No);
    EXPECT_EQ(rec.calls, QStringList({"new:none", "InitComboBoxes:a.las|b.las|c.las/", "exec"}));

    rec.calls.clear();
    w.LaunchTool<SurfaceTool, LayerKind::Raster>(ClearInputs::No);
    EXPECT_EQ(rec.calls, QStringList({"InitComboBox:dem.tif", "exec"}));

    // The Output log reaches a regression tool after its fill and clear, before its run.
    rec.calls.clear();
    w.LaunchTool<RegressionTool, LayerKind::Las>(ClearInputs::Yes);
    EXPECT_EQ(rec.calls, QStringList({"InitComboBox:a.las|b.las|c.las", "ClearInputs", "exec+log"}));
    EXPECT_TRUE(w.ui->textEdit->toPlainText().contains("Accuracy Report Path: report.txt"));

    // An empty project hands empty lists.
    MainWindow empty(nullptr, {"Ombrio"});
    rec.calls.clear();
    empty.LaunchTool<PointTool, LayerKind::Las, LayerKind::Vector>(ClearInputs::Yes);
    EXPECT_EQ(rec.calls.value(1), "InitComboBoxes:/");
    EXPECT_FALSE(empty.IsModified);
}

TEST_F(ToolLaunch, OnlyAnAcceptedRunAddsItsResults)
{
    const QString first = Table("first.csv"), second = Table("second.csv");
    MainWindow w(nullptr, {"Ombrio"});

    rec.results = QStringList{first, second};
    rec.result = 0; // cancelled
    w.LaunchTool<SurfaceTool, LayerKind::Las>(ClearInputs::Yes);
    EXPECT_TRUE(w.TableList.isEmpty());
    EXPECT_FALSE(w.IsModified);

    rec.result = 1;
    rec.results.clear(); // accepted, the user declined to add
    w.LaunchTool<SurfaceTool, LayerKind::Las>(ClearInputs::Yes);
    EXPECT_TRUE(w.TableList.isEmpty());
    EXPECT_FALSE(w.IsModified);

    rec.results = QStringList{first, second};
    w.LaunchTool<RegressionTool, LayerKind::Las>(ClearInputs::Yes);
    EXPECT_EQ(w.TableList, QStringList({first, second}));
    EXPECT_TRUE(w.IsModified);
    EXPECT_EQ(w.ui->tableWidget->item(0, 1)->text(), first); // the first result is the one shown
    EXPECT_EQ(rec.alive, 0);

    // A file added between two launches reaches only the second.
    rec.results.clear();
    rec.calls.clear();
    w.LaunchTool<SurfaceTool, LayerKind::Table>(ClearInputs::No);
    EXPECT_EQ(rec.calls.value(0), "InitComboBox:" + first + "|" + second);
}

TEST_F(ToolLaunch, EveryMenuEntryOfAToolStillMissingSaysSo)
{
    MainWindow w(nullptr, {"Ombrio"});
    const QList<QAction*> tools = {
        w.ui->actionFormat_Convert, w.ui->actionLasToVector, w.ui->actionLasToRaster, w.ui->actionLAS_Boundary,
        w.ui->actionLAS_Merge, w.ui->actionTile, w.ui->actionNormalization, w.ui->actionFilter,
        w.ui->actionExcluding_the_error_point, w.ui->actionClip_by_Circle, w.ui->actionClip_by_Rectangle,
        w.ui->actionClip_by_Polygon, w.ui->actionExtract_by_Intensity, w.ui->actionExtract_by_return,
        w.ui->actionExtract_by_elevation, w.ui->actionExtract_by_Class, w.ui->actionDEM, w.ui->actionDSM,
        w.ui->actionCHM, w.ui->actionGenerate_HillShade, w.ui->actionDensity_Metrics, w.ui->actionPercentiles,
        w.ui->actionCanpoy_Cover, w.ui->actionLAI, w.ui->actionGAP, w.ui->actionCrownRaster_2,
        w.ui->actionPoint_Cloud_Segmentation_2, w.ui->actionLinear_Regression, w.ui->actionSupport_Vector_Regression,
        w.ui->actionArtificial_Neural_Network};
    ASSERT_EQ(tools.size(), 30);
    int missing = 0;
    for (QAction* action : tools) {
        w.ui->textEdit->clear();
        responder.clear();
        action->trigger(); // a built tool opens its dialog; the responder cancels it
        const QString log = w.ui->textEdit->toPlainText();
        if (log.isEmpty()) continue;
        ++missing;
        EXPECT_EQ(log, action->text() + ": this tool is not built yet.");
    }
    EXPECT_FALSE(w.IsModified);
    std::cout << missing << " of 30 tools not built in this build\n";
}

TEST_F(ToolLaunch, OverlapHandsTheRasterAndTableListsToTheScene)
{
    MainWindow w(nullptr, {"Ombrio"});
    w.ui->actionOverlap->trigger(); // empty lists still run the overlap display
    EXPECT_TRUE(w.Scene->OverlapRasters.isEmpty());
    w.RasterList = QStringList{"chm.tif"};
    w.TableList = QStringList{"trees.csv", "more.csv"};
    w.ui->actionOverlap->trigger();
    EXPECT_EQ(w.Scene->OverlapRasters, QStringList({"chm.tif"}));
    EXPECT_EQ(w.Scene->OverlapTables, QStringList({"trees.csv", "more.csv"}));
    EXPECT_FALSE(w.IsModified);
    EXPECT_EQ(w.TableList.size(), 2);
}

} // namespace
