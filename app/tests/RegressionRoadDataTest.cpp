// The regression tools from the Models menu on a real plot (Megaplot.las) and its plot table
// (efi_plot.csv): circles of 11.28 m, 20 % held out, the three canopy metrics, every question
// answered yes. The map is read back with gdalinfo and the report with Python's html.parser.
#include <gtest/gtest.h>

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QTextEdit>

#include "MainWindow.h"
#include "ModalResponder.h"
#include "TestData.h"
#include "ToolDialogDriver.h"
#include "ui_MainWindow.h"

namespace {

using ombrio_test::ModalResponder;

QString Q(const std::string& s) { return QString::fromStdString(s); }

// Single quotes make the shell pass the path as one argument, which a name such as "Support Vector
// Regression.tif" needs for its spaces. Nothing is escaped, so the path must hold no single quote.
std::string Quoted(const QString& path) { return "'" + path.toStdString() + "'"; }

// Each test gets its own fixture, hence a new directory and main window. Tools run within one test
// share both.
class RegressionRoadData : public ::testing::Test {
protected:
    void SetUp() override
    {
        const std::string las = ombrio_test::DataFile("las/Megaplot.las");
        const std::string csv = ombrio_test::DataFile("table/efi_plot.csv");
        if (las.empty() || csv.empty())
            GTEST_SKIP() << "sample data absent, skipped: " << (ombrio_test::DataDir() / "las/Megaplot.las").string()
                         << " or table/efi_plot.csv";
        // The inputs are copied into the test's directory, the same one in which File() later
        // looks for the maps and reports.
        lasPath = Q(dir.copy(las));
        samplePath = Q(dir.copy(csv));
        window.AddFiles({lasPath});
        // A fatal failure here keeps the test body from running, so no tool starts without its
        // input in the window's list.
        ASSERT_EQ(window.LasList, QStringList{lasPath});
    }

    // Runs the tool from its menu entry with the road's settings; `canopyBox` is the form's
    // "Elevation Percentile" box, switched off so that only the three canopy metrics remain.
    ombrio_test::ToolDialogDriver Run(QAction* action, const char* canopyBox)
    {
        ombrio_test::ToolDialogDriver driver;
        // The steps are set up in form order before the menu action runs. The sample table has to
        // come before the column choices, because a combo box selects nothing for an index it has
        // no item for.
        driver.Pick("comboBox", 0)
            .Do([this](QDialog* d) {
                ModalResponder picker; // the sample table through its own button
                // The answer is queued before the click, since the file dialog is modal and would
                // otherwise wait for a user.
                picker.push(ModalResponder::chooseFile(samplePath));
                d->findChild<QPushButton*>("OutputBtn")->click();
            })
            .Do([canopyBox](QDialog* d) {
                d->findChild<QComboBox*>("X")->setCurrentIndex(0);
                d->findChild<QComboBox*>("Y")->setCurrentIndex(1);
                d->findChild<QComboBox*>("DependentValue")->setCurrentIndex(3);
                // Index 1 is the circle, so the size entered below is a radius, not a side length.
                d->findChild<QComboBox*>("PlotType")->setCurrentIndex(1);
                d->findChild<QSlider*>("horizontalSlider")->setValue(20);
                d->findChild<QCheckBox*>(canopyBox)->setChecked(false);
            })
            .Set("Radius", "11.28")
            .Press("OK");
        driver.RunFromMenu(action);
        return driver;
    }

    QString File(const char* name) const { return Q(dir.file(name)); }

    ombrio_test::TempDir dir;
    // Declared after dir, so the window is destroyed first, while the directory object still
    // exists.
    MainWindow window{nullptr, {"Ombrio"}};
    QString lasPath, samplePath;
};

TEST_F(RegressionRoadData, SupportVectorAndLinearRegressionMakeMapAndReport)
{
    // Run() never fills in an output path, so the file names listed here are the ones each tool
    // proposes itself.
    struct Road {
        QAction* action;
        const char* box;
        const char* map;
        const char* report;
        const char* heading;
    } roads[] = {
        {window.ui->actionSupport_Vector_Regression, "Norma_Sta_checkBox", "Support Vector Regression.tif",
         "Support Vector Regression.html", "Support Vector Regression Summary"},
        {window.ui->actionLinear_Regression, "Norma_Sta_checkBox", "LinearRegression.tif", "LinearRegression.html",
         "Linear Regression Summary"},
    };
    // Both tools use the same window, so the second run starts with the first map already in the
    // raster list. The differing file names keep the checks apart.
    for (const Road& road : roads) {
        SCOPED_TRACE(road.map);
        const ombrio_test::ToolDialogDriver driver = Run(road.action, road.box);
        const QString map = File(road.map), report = File(road.report);
        EXPECT_EQ(driver.Messages().last(), "Do you want to add results into the project?")
            << driver.Messages().join(" | ").toStdString();
        ASSERT_TRUE(window.RasterList.contains(map)) << driver.Messages().join(" | ").toStdString();

        const QJsonObject info =
            QJsonDocument::fromJson(QByteArray::fromStdString(ombrio_test::RunCommand("gdalinfo -json " + Quoted(map))))
                .object();
        // Output that is not a JSON object gives an empty one, so a missing tool or an unreadable
        // map stops here instead of failing every check below.
        ASSERT_FALSE(info.isEmpty()) << "gdalinfo could not read " << map.toStdString();
        EXPECT_EQ(info["size"].toArray(), (QJsonArray{11, 11}));
        const QJsonArray gt = info["geoTransform"].toArray();
        ASSERT_EQ(gt.size(), 6);
        EXPECT_NEAR(gt[0].toDouble(), 684766.39, 1e-6);
        EXPECT_NEAR(gt[3].toDouble(), 5018007.25, 1e-6);
        // A cell is as wide as the plot circle: 2 x 11.28 = 22.56 m. Eleven cells therefore span
        // 248.16 m from the upper left corner checked above.
        EXPECT_NEAR(gt[1].toDouble(), 22.56, 1e-9);
        // Negative because rows run from north to south.
        EXPECT_NEAR(gt[5].toDouble(), -22.56, 1e-9);
        const QJsonArray bands = info["bands"].toArray();
        ASSERT_EQ(bands.size(), 1);
        EXPECT_EQ(bands[0].toObject()["type"].toString(), "Float64");
        EXPECT_TRUE(bands[0].toObject().contains("noDataValue")) << "the map declares no no-data value";
        EXPECT_FALSE(info["coordinateSystem"].toObject()["wkt"].toString().isEmpty())
            << "the map carries no coordinate system";

        ASSERT_TRUE(QFileInfo(report).isFile());
        // The word is printed only once the whole report has been read and fed to the parser. A
        // Python error leaves it out and the comparison fails. The parser is lenient, so this does
        // not prove the markup well formed.
        const std::string parsed = ombrio_test::RunCommand(
            "python3 -c 'import sys, html.parser\n"
            "p = html.parser.HTMLParser(); p.feed(open(sys.argv[1]).read()); p.close(); print(\"parsed\")' " +
            Quoted(report));
        EXPECT_EQ(parsed, "parsed\n");
        QFile html(report);
        ASSERT_TRUE(html.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(html.readAll());
        EXPECT_TRUE(text.contains(road.heading));
        EXPECT_TRUE(text.contains("VOI"));
        EXPECT_TRUE(window.ui->textEdit->toPlainText().contains("Accuracy Report Path: " + report));
    }
}

// One plot is held out, so the network's R cannot be computed: the run stops there.
TEST_F(RegressionRoadData, NeuralNetworkStopsWithOneTestPlot)
{
    // Taken before the run, so that the comparison below shows the failed run added nothing to the
    // project.
    const QStringList rasters = window.RasterList;
    const ombrio_test::ToolDialogDriver driver = Run(window.ui->actionArtificial_Neural_Network, "NormaSta");
    // Searched for anywhere among the messages, so the check does not depend on its position.
    EXPECT_TRUE(driver.Messages().contains("Regression Failed!")) << driver.Messages().join(" | ").toStdString();
    EXPECT_EQ(window.RasterList, rasters);
    EXPECT_FALSE(QFileInfo::exists(File("AnnRegression.tif")));
    EXPECT_FALSE(QFileInfo::exists(File("AnnRegression.html")));
}

} // namespace
