// The CHM segmentation dialog offscreen: output naming, height and path checks, the input
// never overwritten by a working file, and a run that leaves only the tree table.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QFileInfo>
#include <QLineEdit>
#include <QPushButton>

#include <filesystem>
#include <fstream>

#include "CHMSegment.h"
#include "CsvTable.h"
#include "ModalResponder.h"
#include "TestData.h"
#include "TreeFixtures.h"
#include "ui_CHMSegment.h"

namespace {

namespace fs = std::filesystem;
using ombrio_test::ModalResponder;

QString Q(const std::string& s) { return QString::fromStdString(s); }

// Builds the dialog without showing it, so tests call on_Ok_clicked directly. projectFiles must be
// set before InitComboBox, which fills the list from it. The parent is null, so the returned
// pointer is the sole owner.
std::unique_ptr<CHMSegment> Launched(const QStringList& rasters)
{
    auto d = std::make_unique<CHMSegment>(nullptr);
    d->projectFiles = rasters;
    d->InitComboBox();
    return d;
}

// Texts of the boxes in the order they appeared. Comparing the whole list therefore also checks
// that no further box was shown.
QStringList Texts(const ModalResponder& r)
{
    QStringList t;
    for (const auto& s : r.seen) t << s.text;
    return t;
}

class CHMSegmentTool : public ::testing::Test {
protected:
    // Runs before each test in a new folder, as googletest builds a fresh fixture every time. A
    // failed ASSERT here keeps the test body from running. Index 0 is chm_1.tif and index 1 is
    // a.b.tif.
    void SetUp() override
    {
        ASSERT_TRUE(tree_fixture::WriteChm(dir.file("chm_1.tif"), tree_fixture::ThreeTrees()));
        ASSERT_TRUE(tree_fixture::WriteChm(dir.file("a.b.tif"), tree_fixture::ThreeTrees()));
        rasters = QStringList{Q(dir.file("chm_1.tif")), Q(dir.file("a.b.tif"))};
    }
    ombrio_test::TempDir dir;
    QStringList rasters;
};

TEST_F(CHMSegmentTool, OpensWithNothingChosenAndNamesTheTableAfterTheRaster)
{
    auto d = Launched(rasters);
    EXPECT_EQ(d->ui->comboBox->currentIndex(), -1);
    EXPECT_TRUE(d->ui->textEdit_2->text().isEmpty());
    d->ui->comboBox->setCurrentIndex(0);
    EXPECT_EQ(d->ui->textEdit_2->text(), Q(dir.file("chm_1_OutPut.csv")));
    d->ui->comboBox->setCurrentIndex(1);
    // The name is cut at its first dot, so a.b.tif gives a_OutPut.csv and not a.b_OutPut.csv.
    EXPECT_EQ(d->ui->textEdit_2->text(), Q(dir.file("a_OutPut.csv")));
    EXPECT_EQ(d->ui->comboBox->currentIndex(), 1) << "the chosen raster stays current";

    // Must exist before the click: a message box is modal and would otherwise wait for a user.
    ModalResponder r;
    auto empty = Launched({});
    empty->on_Ok_clicked();
    EXPECT_EQ(Texts(r), QStringList{"Please add CHM File!"});
}

TEST_F(CHMSegmentTool, HeightAndPathChecks)
{
    const QString maxBad = "Maximum Tree Height is invalid!\nIt must be set between 0.5 and 150.\nRestore to default value.";
    const QString minBad = "Minimum Tree Height is invalid!\nIt must be set between 0.5 and 150.\nRestore to default value.";
    const QString order = "The maximum tree height must be greater than the minimum tree height!\nRestore to default value.";
    const QString badPath = "Output Path is invalid! Please reset!";
    fs::create_directories(dir.path() / "plots");
    // Each case ends in exactly one message. The limits 0.5 and 150 are themselves valid, which
    // the first case shows by getting as far as the empty path. A value out of range resets only
    // its own field, to 80 or 2; equal heights reset both; an empty field stays empty.
    struct Case {
        const char* name;
        QString max, min, output; // output "" keeps the default, "-" empties it
        QString message, maxAfter, minAfter;
        // Also true for the first case, where the test itself has emptied the field.
        bool outputCleared;
    } cases[] = {
        {"150 and 0.5 pass", "150", "0.5", "-", "Output Path is empty! Please set!", "150", "0.5", true},
        {"empty maximum", "", "2", "", "Maximum Tree Height is empty! Please set!", "", "2", false},
        {"maximum 151", "151", "2", "", maxBad, "80", "2", false},
        {"maximum 0.4", "0.4", "2", "", maxBad, "80", "2", false},
        {"empty minimum", "80", "", "", "Minimum Tree Height is empty! Please set!", "80", "", false},
        {"minimum 0.3", "80", "0.3", "", minBad, "80", "2", false},
        {"minimum equals maximum", "10", "10", "", order, "80", "2", false},
        {"relative output", "80", "2", "plots/trees.csv", badPath, "80", "2", true},
        {"folder with a final separator", "80", "2", Q(dir.file("plots")) + "/", badPath, "80", "2", true},
        // The input x.csv.tif is the label raster of the table x.csv.
        {"a working file would be the input", "80", "2", Q(dir.file("x")), badPath, "80", "2", true},
    };
    // An empty file is enough, because the path check is expected to refuse the run before the
    // raster is opened.
    std::ofstream(dir.file("x.csv.tif")) << "";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The output "x" becomes the table x.csv, whose label raster would be x.csv.tif. The clash
        // arises only when that very file is the input, so this case gets its own list.
        const bool clash = QString(c.name).startsWith("a working");
        auto d = Launched(clash ? QStringList{Q(dir.file("x.csv.tif"))} : rasters);
        d->ui->comboBox->setCurrentIndex(0);
        d->ui->maximum->setText(c.max);
        d->ui->minimum->setText(c.min);
        // Read after the raster is chosen and before the field is changed, so it holds the name
        // derived from the raster.
        const QString def = d->ui->textEdit_2->text();
        if (c.output == "-") d->ui->textEdit_2->clear();
        else if (!c.output.isEmpty()) d->ui->textEdit_2->setText(c.output);
        ModalResponder r;
        d->on_Ok_clicked();
        // ASSERT, since the next lines read seen[0].
        ASSERT_EQ(r.seen.size(), 1);
        EXPECT_EQ(r.seen[0].title, "CHM Segmentation");
        EXPECT_EQ(r.seen[0].text, c.message);
        EXPECT_EQ(d->ui->maximum->text(), c.maxAfter);
        EXPECT_EQ(d->ui->minimum->text(), c.minAfter);
        EXPECT_EQ(d->ui->textEdit_2->text(), c.outputCleared ? QString() : def);
        // 0 is QDialog::Rejected, which is also the value before any run: the dialog was not
        // accepted.
        EXPECT_EQ(d->result(), 0);
    }
    EXPECT_TRUE(fs::exists(dir.file("x.csv.tif")));
}

TEST_F(CHMSegmentTool, RunLeavesOnlyTheTreeTable)
{
    auto d = Launched(rasters);
    d->ui->comboBox->setCurrentIndex(0);
    // The extension is replaced, not extended: trees.txt is expected to give trees.csv.
    d->ui->textEdit_2->setText(Q(dir.file("trees.txt")));
    ModalResponder r;
    // The answer is queued before the click, because on_Ok_clicked does not return until the box
    // is closed.
    r.push(ModalResponder::press(QMessageBox::Yes));
    d->on_Ok_clicked();
    ASSERT_EQ(Texts(r), QStringList{"Do you want to add results into the project?"});
    const QString table = Q(dir.file("trees.csv"));
    EXPECT_EQ(d->resultFiles, QStringList{table});
    EXPECT_EQ(d->result(), int(QDialog::Accepted));
    const ombrio_test::CsvTable t = ombrio_test::ReadCsvTable(dir.file("trees.csv"));
    EXPECT_EQ(t.header, "TreeLocationX,TreeLocationY,TreeHeight,CrownDiameter,CrownArea");
    EXPECT_EQ(t.rows.size(), 3u);
    // WorkingFiles derives the names from the table's path, so the final path with .csv has to be
    // passed, not the trees.txt that was typed.
    for (const QString& working : CHMSegment::WorkingFiles(table))
        EXPECT_FALSE(QFileInfo::exists(working)) << working.toStdString();

    // A working file already on disk is nobody's to delete: the run is refused.
    std::ofstream(dir.file("trees.csv.dbf")) << "keep";
    auto again = Launched(rasters);
    again->ui->comboBox->setCurrentIndex(0);
    again->ui->textEdit_2->setText(table);
    ModalResponder r2;
    again->on_Ok_clicked();
    // trees.csv exists as well by now, yet the one box names the .dbf: leftover working files are
    // checked before the question about replacing the table.
    ASSERT_EQ(r2.seen.size(), 1);
    EXPECT_TRUE(r2.seen[0].text.contains("trees.csv.dbf"));
    EXPECT_TRUE(fs::exists(dir.file("trees.csv.dbf")));
    // With this file gone, the next click on the same dialog gets as far as the question about the
    // existing table.
    fs::remove(dir.file("trees.csv.dbf"));

    // An existing table is replaced only on Yes.
    ModalResponder r3;
    r3.push(ModalResponder::press(QMessageBox::No));
    again->on_Ok_clicked();
    ASSERT_EQ(r3.seen.size(), 1);
    EXPECT_TRUE(r3.seen[0].text.contains("already exists"));
    EXPECT_EQ(again->result(), 0);
}

TEST_F(CHMSegmentTool, FailuresAreShownAndWorkingFilesGo)
{
    {
        SCOPED_TRACE("not a raster");
        // GDAL recognises a format by content, so the .tif name alone does not make this a raster.
        std::ofstream(dir.file("bad.tif")) << "not a raster";
        auto d = Launched({Q(dir.file("bad.tif"))});
        d->ui->comboBox->setCurrentIndex(0);
        ModalResponder r;
        d->on_Ok_clicked();
        EXPECT_EQ(Texts(r), QStringList{"Open raster file failed!"});
        EXPECT_EQ(d->result(), 0);
    }
    {
        SCOPED_TRACE("a grid with rotation terms");
        const std::string turned = dir.file("turned.tif");
        ASSERT_TRUE(tree_fixture::WriteChm(turned, tree_fixture::ThreeTrees()));
        GDALDatasetH ds = GDALOpen(turned.c_str(), GA_Update);
        ASSERT_TRUE(ds);
        // In GDAL's order, elements 2 and 4 are the rotation terms. The 0.2 in each turns the
        // grid, while the cell size stays at 0.5.
        double gt[6] = {500000, 0.5, 0.2, 5200040, 0.2, -0.5};
        GDALSetGeoTransform(ds, gt);
        // Closing writes the new geotransform to disk. Without it the dialog could still read the
        // north-up grid.
        GDALClose(ds);
        auto d = Launched({Q(turned)});
        d->ui->comboBox->setCurrentIndex(0);
        ModalResponder r;
        d->on_Ok_clicked();
        EXPECT_EQ(Texts(r), QStringList{"Open raster file failed!\n" + Q(turned) +
                                        " is not north-up: its grid has rotation or shear terms. Make it north-up "
                                        "first (gdalwarp does)."});
        EXPECT_TRUE(d->resultFiles.isEmpty());
        EXPECT_FALSE(fs::exists(dir.file("turned_OutPut.csv")));
    }
    {
        SCOPED_TRACE("no tree above the minimum height");
        auto d = Launched(rasters);
        d->ui->comboBox->setCurrentIndex(0);
        // The maximum has to go up too: with its default of 80, a minimum of 100 would end in the
        // height order message before any segmentation.
        d->ui->maximum->setText("150");
        d->ui->minimum->setText("100");
        ModalResponder r;
        d->on_Ok_clicked();
        EXPECT_EQ(Texts(r), QStringList{"CHM Segmentation Failed!\nNo tree found!"}) << "the reason reaches the box";
        EXPECT_TRUE(d->resultFiles.isEmpty());
        // The output field was left alone, so the working files are named after the default table
        // chm_1_OutPut.csv.
        for (const QString& working : CHMSegment::WorkingFiles(Q(dir.file("chm_1_OutPut.csv"))))
            EXPECT_FALSE(QFileInfo::exists(working)) << working.toStdString();
    }
}

} // namespace
