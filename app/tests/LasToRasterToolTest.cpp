// The LAS to raster dialog on generated plots: its defaults and attribute codes, the agreement
// of inputs, merge box and output, the size checks, merged and per-input rasters compared cell
// by cell with a brute-force computation, and a run that stops at an unreadable input.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTextBrowser>

#include <cmath>
#include <fstream>
#include <memory>

#include "LasFileContents.h"
#include "LasFileWriter.h"
#include "LasToRaster.h"
#include "PointRasterReference.h"
#include "RasterFixture.h"
#include "TestData.h"
#include "ToolDialogSession.h"

#include "QStringPrinter.h"

namespace {

using OmbrioIO::PointCloud;
QString Q(const std::string& s) { return QString::fromStdString(s); }

// Compared as whole text against the list of shown messages, so the line breaks count as well as
// the words.
const QString kDisagree = "Output Path is invalid!\nLas Files and merge are changed!\nPlease reset!";
const QString kAddQuestion = "Do you want to add results into the project?";

// Points every 0.7 m over a w x h plot at (x0, y0), every field varied; some on the plot's edges.
std::vector<PointCloud> Plot(double x0, double y0, double w, double h, int seed)
{
    std::vector<PointCloud> pts;
    uint32_t k = uint32_t(seed);
    // The 1e-9 keeps a point on the far edge however the repeated sum of 0.7 rounds: w = 7 gives
    // 11 columns, the last at 7.0. With w = 10 the last column is at 9.8, because 10.5 is past the
    // edge.
    for (double x = 0; x <= w + 1e-9; x += 0.7)
        for (double y = 0; y <= h + 1e-9; y += 0.7) {
            // Unsigned wrap-around and the 31-bit mask keep the sequence the same on each
            // platform, so a seed and plot size give the same points on each run.
            k = (k * 1103515245u + 12345u) & 0x7fffffffu;
            // Offsets are rounded to centimetres to drop the drift of the loop sum. Z runs from
            // 100 to 129.99 and the class from 1 to 6. The return number runs from 1 to 4 and so
            // never passes the total of 4 returns.
            PointCloud p = ombrio_test::LasPoint(x0 + std::round(x * 100) / 100, y0 + std::round(y * 100) / 100,
                                                 100 + (k % 3000) / 100.0, 1 + k % 6, uint16_t(1 + k % 4), 4);
            // Values up to 4999 do not fit in a byte, so a raster of too narrow a type would show
            // up in the cell comparison.
            p.intensity = uint16_t(k % 5000);
            // The remainder is made signed before 30 is taken off: k % 61 = 5 gives -25, and the
            // range is -30 to 30.
            p.scanAngleRank = int8_t(int(k % 61) - 30);
            pts.push_back(p);
        }
    return pts;
}

// Each test gets its own folder and project list. Make appends to the list, so the picks given to
// Open are positions in the order of the Make calls.
class LasToRasterTool : public ::testing::Test {
protected:
    // The path joins the project even if the write fails, which keeps the later pick numbers
    // right. An empty point list is allowed.
    QString Make(const std::string& name, const std::vector<PointCloud>& pts)
    {
        const std::string p = dir.file(name);
        EXPECT_TRUE(ombrio_test::WriteLasFile(p, pts));
        project << Q(p);
        return Q(p);
    }
    std::unique_ptr<LasToRaster> Open(std::initializer_list<int> picks = {})
    {
        return tool_session::Open<LasToRaster>(project, picks);
    }
    // Gives null when no line edit has that name, and the callers dereference the result
    // unchecked, so a renamed widget crashes the test instead of failing it.
    static QLineEdit* Field(QDialog& d, const char* name) { return d.findChild<QLineEdit*>(name); }
    // Returns the texts of the boxes shown, in order; the answers are meant for the questions in
    // that same order, and spare ones do no harm.
    static QStringList Ok(QDialog& d, std::initializer_list<QMessageBox::StandardButton> answers = {})
    {
        return tool_session::PressOk(d, answers);
    }

    ombrio_test::TempDir dir;
    QStringList project;
};

TEST_F(LasToRasterTool, OpensWithZTwoMetresMergedAndMapsTheAttributes)
{
    auto d = Open();
    EXPECT_EQ(d->windowTitle(), "LasToRaster");
    EXPECT_FALSE(d->windowIcon().isNull());
    auto* type = d->findChild<QComboBox*>("Type");
    EXPECT_EQ(type->currentText(), "Z");
    EXPECT_EQ(d->attributeCode, 3);
    EXPECT_EQ(Field(*d, "X")->text(), "2.0");
    EXPECT_EQ(Field(*d, "Y")->text(), "2.0");
    EXPECT_TRUE(d->findChild<QCheckBox*>("checkBox")->isChecked());
    EXPECT_EQ(d->findChild<QCheckBox*>("checkBox")->text(), "Merge files into one");
    EXPECT_EQ(d->findChild<QLabel*>("label_6")->text(), "Output Path");
    EXPECT_TRUE(d->findChild<QTextBrowser*>("plainTextEdit")->toHtml().contains("LastoRaster"));

    // Listed in the order of the combo box, which is not the order of the codes: the first item,
    // Z, has code 3 and the second has code 0.
    const struct {
        const char* item;
        int code;
    } items[] = {{"Z", 3}, {"Intensity", 0}, {"Scan angle", 4}, {"number of return", 2},
                 {"number of returns of given pulse", 1}};
    // The loop indexes a table of five, so a different count must stop the test here.
    ASSERT_EQ(type->count(), 5);
    // Counting down makes each step a real change of index, including the last one to 0. Counting
    // up would begin by setting the index that is already current, and Qt sends no signal for
    // that.
    for (int i = 4; i >= 0; --i) {
        type->setCurrentIndex(i);
        EXPECT_EQ(type->currentText(), items[i].item);
        EXPECT_EQ(d->attributeCode, items[i].code) << items[i].item;
    }
    // The slot is called directly because the box cannot hold index 7. The loop ended on Z, hence
    // the expected code 3.
    d->on_Type_currentIndexChanged(7);
    EXPECT_EQ(d->attributeCode, 3) << "an index without an item leaves the code";
}

TEST_F(LasToRasterTool, OutputMustAgreeWithTheInputsAndTheMergeBox)
{
    // The same points serve for all three files, since only the number of inputs and their names
    // matter here.
    for (const char* name : {"a.las", "b.las", "c.las"}) Make(name, Plot(500000, 6000000, 10, 10, 1));
    const QString folder = Q(dir.path().string()) + "/";
    const struct {
        int inputs;
        bool merged;
        QString output;
    } refused[] = {
        {3, false, folder + "all.tif"}, // one file for separate rasters
        {3, true, folder},              // a folder for one raster
        {1, true, folder},              // one input never takes a folder
        {1, false, folder},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.output.toStdString() + (c.merged ? " merged" : " separate") + " inputs " +
                     std::to_string(c.inputs));
        // The list type is spelled out because a bare braced list cannot be an operand of the
        // conditional operator.
        auto d = Open(c.inputs == 3 ? std::initializer_list<int>{0, 1, 2} : std::initializer_list<int>{0});
        d->findChild<QCheckBox*>("checkBox")->setChecked(c.merged);
        Field(*d, "textEdit")->setText(c.output);
        EXPECT_EQ(Ok(*d), QStringList{kDisagree});
        // A refusal clears the output and leaves the dialog unaccepted, so a new output has to be
        // given before the next OK.
        EXPECT_TRUE(Field(*d, "textEdit")->text().isEmpty());
        EXPECT_EQ(d->result(), 0);
    }

    // The box has no slot: unchecking it after the default output leaves the file name, which
    // OK then refuses.
    auto d = Open({0, 1});
    // Two inputs were added, and the default takes its name from the last one, b.
    EXPECT_EQ(Field(*d, "textEdit")->text(), folder + "b_LasToRaster.tif");
    d->findChild<QCheckBox*>("checkBox")->setChecked(false);
    EXPECT_EQ(Field(*d, "textEdit")->text(), folder + "b_LasToRaster.tif");
    EXPECT_EQ(Ok(*d), QStringList{kDisagree});
    // Added again without merging, the default is the last input's folder.
    d->findChild<QComboBox*>("comboBox")->setCurrentIndex(2);
    EXPECT_EQ(Field(*d, "textEdit")->text(), folder);
}

TEST_F(LasToRasterTool, SizeFieldsAndTheRasterLimit)
{
    Make("plot.las", Plot(500000, 6000000, 10, 10, 1));
    // The last column is the field's text after the refusal: an empty field stays empty, while a
    // zero goes back to 2.0. A lone dot is not empty but is no number either, and is answered like
    // zero.
    const struct {
        const char* field;
        const char* text;
        QString message;
        const char* after;
    } cases[] = {
        {"X", "", "XSize is empty! Please set!", ""},
        {"X", "0", "XSize is invalid!\nIt must be greater than 0.\nRestore to default value.", "2.0"},
        {"X", ".", "XSize is invalid!\nIt must be greater than 0.\nRestore to default value.", "2.0"},
        {"Y", "0.0", "YSize is invalid!\nIt must be greater than 0.\nRestore to default value.", "2.0"},
        {"Y", "", "YSize is empty! Please set!", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.field) + " '" + c.text + "'");
        // A new dialog for each case, so that a size left empty or restored by one case cannot
        // affect the next.
        auto d = Open({0});
        Field(*d, c.field)->setText(c.text);
        EXPECT_EQ(Ok(*d), QStringList{c.message});
        EXPECT_EQ(Field(*d, c.field)->text(), c.after);
    }
    auto d = Open();
    EXPECT_EQ(Ok(*d), QStringList{"Please add LAS File!"});

    // 10 m at 0.0009 m is about 123 million cells: refused before anything is written.
    d = Open({0});
    // The outermost points are 14 steps of 0.7 m apart, 9.8 m, so a side needs about 10889 cells
    // and the raster about 118.6 million. At 0.001 m it would be about 96 million, under the
    // limit.
    Field(*d, "X")->setText("0.0009");
    Field(*d, "Y")->setText("0.0009");
    EXPECT_EQ(Ok(*d), QStringList{"XSize and YSize are too small for the extent of the LAS files:\nthe raster would "
                                  "have more than 100 million cells.\nPlease reset!"});
    EXPECT_FALSE(QFileInfo::exists(Q(dir.file("plot_LasToRaster.tif"))));
}

TEST_F(LasToRasterTool, MergedAndSeparateRastersHoldTheCellsOfTheirPoints)
{
    // Together the plots span 20.3 m by 17.9 m. South ends at y 5999995.4 and the other two start
    // at 6000000, so the merged raster also has cells without points.
    std::vector<std::vector<PointCloud>> plots = {Plot(500000, 6000000, 13, 9, 1), Plot(500013.3, 6000000, 7, 9, 2),
                                                  Plot(500004, 5999990.5, 9, 5, 3)};
    Make("west.las", plots[0]);
    Make("east.las", plots[1]);
    Make("south.las", plots[2]);
    // Compared with the coordinates as stored, at the file's scale.
    for (int i = 0; i < 3; ++i) plots[size_t(i)] = ombrio_test::ReadAllPoints(project[i].toStdString());
    std::vector<PointCloud> all;
    // The limits start inverted, in the order minimum X, maximum X, minimum Y, maximum Y, so the
    // first point sets all four.
    point_raster::Extent joint{1e300, -1e300, 1e300, -1e300};
    for (const auto& p : plots)
        for (const PointCloud& q : p) {
            all.push_back(q);
            joint = {std::min(joint.minX, q.x), std::max(joint.maxX, q.x), std::min(joint.minY, q.y),
                     std::max(joint.maxY, q.y)};
        }

    // An ASSERT in here leaves only the lambda, so the caller goes on with its next raster after a
    // failure.
    auto check = [](const std::string& path, const std::vector<PointCloud>& pts, const point_raster::Extent& e,
                    int code, GDALDataType type) {
        SCOPED_TRACE(path + " code " + std::to_string(code));
        const raster_fixture::Raster r = raster_fixture::Read(path);
        ASSERT_TRUE(r.ok);
        EXPECT_EQ(r.type, type);
        // The cell is fixed at 1.5 by 2.0, so each dialog must set X to 1.5 and keep the default
        // Y. Unequal sizes would also reveal an exchange of the two.
        const point_raster::Expected x = point_raster::Compute(pts, e, 1.5, 2.0, code);
        // Both sizes must agree before the loop, which uses one index for the two arrays.
        ASSERT_EQ(r.width, x.cols);
        ASSERT_EQ(r.height, x.rows);
        // In a GDAL geotransform, elements 0 and 3 are the upper left corner, and the row step in
        // element 5 is negative because rows run from north to south.
        EXPECT_DOUBLE_EQ(r.gt[0], e.minX);
        EXPECT_DOUBLE_EQ(r.gt[3], e.maxY);
        EXPECT_DOUBLE_EQ(r.gt[1], 1.5);
        EXPECT_DOUBLE_EQ(r.gt[5], -2.0);
        int wrong = 0, filled = 0;
        for (int64_t k = 0; k < x.cols * x.rows; ++k) {
            // Cells without points are left out here; the value they hold is checked in the test
            // of the maximum edges.
            if (!x.count[size_t(k)]) continue;
            ++filled;
            // Adds 1 for each cell that differs, so a bad raster gives one failure with a count
            // instead of one per cell. The comparison is exact.
            wrong += r.samples[0][size_t(k)] != x.value[size_t(k)];
        }
        // Without this, a reference with no filled cells would pass, as nothing would have been
        // compared.
        EXPECT_GT(filled, 10);
        EXPECT_EQ(wrong, 0);
    };

    // Every attribute over the three files merged into one raster.
    const GDALDataType types[] = {GDT_Float64, GDT_UInt16, GDT_Byte, GDT_UInt16, GDT_UInt16};
    for (int index = 0; index < 5; ++index) {
        auto d = Open({0, 1, 2});
        d->findChild<QComboBox*>("Type")->setCurrentIndex(index);
        Field(*d, "X")->setText("1.5");
        Field(*d, "textEdit")->setText(Q(dir.file("all.tif")));
        // The first pass finds no all.tif and gets one question; each later pass finds the raster
        // of the pass before and is asked about replacing it first.
        const QStringList expected =
            index ? QStringList{Q(dir.file("all.tif")) + " already exists. Replace it?", kAddQuestion}
                  : QStringList{kAddQuestion};
        EXPECT_EQ(Ok(*d, {QMessageBox::Yes, QMessageBox::Yes}), expected);
        EXPECT_EQ(d->result(), QDialog::Accepted);
        EXPECT_TRUE(d->merge);
        EXPECT_EQ(d->ResultList, QStringList{Q(dir.file("all.tif"))});
        check(dir.file("all.tif"), all, joint, LasToRaster::AttributeCode(index), types[index]);
    }

    // Separate rasters: one per input in the folder, over that input's own extent.
    auto d = Open({0, 1, 2});
    d->findChild<QCheckBox*>("checkBox")->setChecked(false);
    Field(*d, "X")->setText("1.5");
    Field(*d, "textEdit")->setText(Q(dir.path().string()) + "/");
    // One answer is enough, since none of the three output names exists yet.
    EXPECT_EQ(Ok(*d, {QMessageBox::No}), QStringList{kAddQuestion});
    EXPECT_EQ(d->result(), QDialog::Accepted);
    EXPECT_TRUE(d->ResultList.isEmpty()) << "No empties the result list";
    const char* names[] = {"west", "east", "south"};
    // The rasters stay on disk after the No, so they can still be read although the result list is
    // empty.
    for (int i = 0; i < 3; ++i) {
        point_raster::Extent e{1e300, -1e300, 1e300, -1e300};
        for (const PointCloud& q : plots[size_t(i)])
            e = {std::min(e.minX, q.x), std::max(e.maxX, q.x), std::min(e.minY, q.y), std::max(e.maxY, q.y)};
        check(dir.file(std::string(names[i]) + "_LasToRaster.tif"), plots[size_t(i)], e, 3, GDT_Float64);
    }
}

// An extent of whole cells with points on its right and top edges, the only points of their
// cells: they count in the last column and the top row, the corner in the top-right cell.
TEST_F(LasToRasterTool, PointsOnTheMaximumEdgesFallInTheLastColumnAndTopRow)
{
    std::vector<PointCloud> pts;
    // One point at the centre of each 2 m cell, except in the last column and the top row, which
    // are left to the edge points. Z is 10 + col + row.
    for (int row = 0; row < 5; ++row)
        for (int col = 0; col < 5; ++col)
            if (col != 4 && row != 0) pts.push_back(ombrio_test::LasPoint(500001 + 2 * col, 6000009 - 2 * row, 10 + col + row));
    pts.push_back(ombrio_test::LasPoint(500000, 6000000, 1));  // minimum corner
    // Without a limit on the index, 10 m / 2 m would give column 5, one past the last.
    pts.push_back(ombrio_test::LasPoint(500010, 6000010, 31)); // maximum corner
    // Y lies 4 m above the minimum, two whole rows up from the bottom, which is row 4 - 2 = 2
    // counted from the top.
    pts.push_back(ombrio_test::LasPoint(500010, 6000004, 32)); // maximum X edge
    pts.push_back(ombrio_test::LasPoint(500004, 6000010, 33)); // maximum Y edge
    Make("edges.las", pts);
    auto d = Open({0});
    Field(*d, "textEdit")->setText(Q(dir.file("edges.tif")));
    EXPECT_EQ(Ok(*d, {QMessageBox::Yes}), QStringList{kAddQuestion});
    const raster_fixture::Raster r = raster_fixture::Read(dir.file("edges.tif"));
    ASSERT_TRUE(r.ok);
    ASSERT_EQ(r.width, 5);
    ASSERT_EQ(r.height, 5);
    auto at = [&](int col, int row) { return r.samples[0][size_t(row * 5 + col)]; };
    EXPECT_EQ(at(4, 0), 31);
    EXPECT_EQ(at(4, 2), 32) << "y 6000004 is the bottom edge of row 2";
    EXPECT_EQ(at(2, 0), 33) << "x 500004 is the left edge of column 2";
    EXPECT_EQ(at(4, 1), -9999);
    // This cell holds both its centre point of 10 + 0 + 4 = 14 and the minimum corner of 1; the 14
    // is what remains.
    EXPECT_EQ(at(0, 4), 14);
    const point_raster::Expected x =
        point_raster::Compute(ombrio_test::ReadAllPoints(dir.file("edges.las")), {500000, 500010, 6000000, 6000010}, 2, 2, 3);
    for (int64_t k = 0; k < 25; ++k) {
        if (x.count[size_t(k)]) {
            EXPECT_EQ(r.samples[0][size_t(k)], x.value[size_t(k)]) << k;
        }
    }
}

TEST_F(LasToRasterTool, AnUnreadableThirdInputStopsTheRunAndKeepsTheEarlierRasters)
{
    Make("one.las", Plot(500000, 6000000, 6, 6, 1));
    Make("two.las", Plot(500000, 6000000, 6, 6, 2));
    // Created as a LAS file first so that it takes the third place in the project, then
    // overwritten with text.
    const QString broken = Make("three.las", {});
    {
        // The inner block closes the stream, so the text is on disk before the dialog opens the
        // file.
        std::ofstream out(broken.toStdString(), std::ios::trunc);
        out << "not a LAS file";
    }
    auto d = Open({0, 1, 2});
    d->findChild<QCheckBox*>("checkBox")->setChecked(false);
    Field(*d, "textEdit")->setText(Q(dir.path().string()) + "/");
    // The inputs are handled in order: the first two rasters are finished before the third input
    // fails, and no question about the project follows.
    EXPECT_EQ(Ok(*d), QStringList{"Open LAS file failed!"});
    EXPECT_NE(d->result(), QDialog::Accepted) << "nothing is offered to the project";
    EXPECT_TRUE(QFileInfo::exists(Q(dir.file("one_LasToRaster.tif"))));
    EXPECT_TRUE(QFileInfo::exists(Q(dir.file("two_LasToRaster.tif"))));
    EXPECT_FALSE(QFileInfo::exists(Q(dir.file("three_LasToRaster.tif"))));

    // The same input twice without merging writes its raster twice under one name.
    auto twice = Open({0, 0});
    twice->findChild<QCheckBox*>("checkBox")->setChecked(false);
    Field(*twice, "textEdit")->setText(Q(dir.path().string()) + "/");
    // The raster of the first run is still there, so there is a replace question, but only one
    // although the name occurs twice. The result list keeps both entries.
    EXPECT_EQ(Ok(*twice, {QMessageBox::Yes, QMessageBox::Yes}),
              (QStringList{Q(dir.file("one_LasToRaster.tif")) + " already exists. Replace it?", kAddQuestion}));
    EXPECT_EQ(twice->ResultList, (QStringList{Q(dir.file("one_LasToRaster.tif")), Q(dir.file("one_LasToRaster.tif"))}));
}

} // namespace
