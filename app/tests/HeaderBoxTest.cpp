// A header whose box does not hold its points (all zero, stored unscaled, stale with a second
// cluster outside it) hides none of them: the clips find them, the in-place tools keep them, the
// rasters cover them, and the Output log says the box is wrong. Merge checks every input against
// the header it writes under, and refusals name the file and the reason.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QComboBox>
#include <QDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QTextEdit>

#include <gdal.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "GeneratedLasProject.h"
#include "LasFileContents.h"
#include "LasRecordBytes.h"
#include "MainWindow.h"
#include "ProjectFixture.h"
#include "ToolDialogDriver.h"
#include "ui_MainWindow.h"

namespace {

using ombrio_test::ExpectRecordsKept;
using ombrio_test::FileBytes;
using ombrio_test::GetBytes;
using ombrio_test::Parse;
using ombrio_test::PutBytes;
using ombrio_test::Q;
using ombrio_test::RecordLayout;
using ombrio_test::RegionFields;
using ombrio_test::ToolDialogDriver;
namespace fs = std::filesystem;

const QString kAdd = "Do you want to add results into the project?";

// Records of GenerateRecords, one 20 m square at each of `eastings` (metres east of 500000),
// under the first square's header with the count and counts by return of them all.
std::string Squares(RecordLayout layout, const std::vector<int>& eastings)
{
    layout.x0 = eastings.front();
    std::string file = ombrio_test::GenerateRecords(layout);
    for (size_t k = 1; k < eastings.size(); ++k) {
        layout.x0 = eastings[k];
        for (const std::string& rec : Parse(ombrio_test::GenerateRecords(layout)).records) file += rec;
    }
    const size_t offset = GetBytes<uint32_t>(file, 96), length = GetBytes<uint16_t>(file, 105);
    const uint64_t count = (file.size() - offset) / length;
    uint32_t byReturn[5] = {};
    for (uint64_t k = 0; k < count; ++k) ++byReturn[(uint8_t(file[offset + k * length + 14]) & 7) - 1];
    PutBytes<uint32_t>(file, 107, uint32_t(count));
    for (int r = 0; r < 5; ++r) PutBytes<uint32_t>(file, 111 + 4 * size_t(r), byReturn[r]);
    return file;
}

// Ground only (class 2, first of one return) on a gentle slope: nothing an outlier test removes.
void MakeGround(std::string& file)
{
    const size_t offset = GetBytes<uint32_t>(file, 96), length = GetBytes<uint16_t>(file, 105);
    for (size_t at = offset; at + length <= file.size(); at += length) {
        const int32_t X = GetBytes<int32_t>(file, at), Y = GetBytes<int32_t>(file, at + 4);
        PutBytes<int32_t>(file, at + 8, 10000 + (X % 10000) / 50 * 3 + Y / 50 * 2);
        file[at + 14] = static_cast<char>(1 | 1 << 3);
        file[at + 15] = static_cast<char>((uint8_t(file[at + 15]) & 0xE0) | 2);
    }
    PutBytes<uint32_t>(file, 111, GetBytes<uint32_t>(file, 107));
    for (int r = 1; r < 5; ++r) PutBytes<uint32_t>(file, 111 + 4 * size_t(r), 0);
}

// The header's box: max X, min X, max Y, min Y, max Z, min Z as stored.
void PutBox(std::string& file, double minX, double maxX, double minY, double maxY, double minZ, double maxZ)
{
    const double v[6] = {maxX, minX, maxY, minY, maxZ, minZ};
    for (size_t k = 0; k < 6; ++k) PutBytes<double>(file, 179 + 8 * k, v[k]);
}

// Stored coordinates of the records, with the file's scale and offset applied.
struct Point {
    double x, y;
};
std::vector<Point> Points(const std::string& file)
{
    const double sx = GetBytes<double>(file, 131), sy = GetBytes<double>(file, 139);
    const double ox = GetBytes<double>(file, 155), oy = GetBytes<double>(file, 163);
    std::vector<Point> out;
    for (const std::string& rec : Parse(file).records)
        out.push_back({GetBytes<int32_t>(rec, 0) * sx + ox, GetBytes<int32_t>(rec, 4) * sy + oy});
    return out;
}

size_t CountWhere(const std::string& file, const std::function<bool(double, double)>& inside)
{
    size_t n = 0;
    for (const Point& p : Points(file)) n += inside(p.x, p.y);
    return n;
}

struct RasterFrame {
    double gt[6] = {};
    int width = 0, height = 0;
};
RasterFrame FrameOf(const std::string& path)
{
    RasterFrame f;
    GDALAllRegister();
    GDALDatasetH ds = GDALOpen(path.c_str(), GA_ReadOnly);
    if (!ds) return f;
    GDALGetGeoTransform(ds, f.gt);
    f.width = GDALGetRasterXSize(ds), f.height = GDALGetRasterYSize(ds);
    GDALClose(ds);
    return f;
}

class HeaderBox : public ombrio_test::GeneratedLasProject {
protected:
    QString Log() const { return window.OutputLog()->toPlainText(); }
};

// Two 20 m squares of ground 2 km apart (500000 and 502000 east); the header's box misses
// points three ways. Each tool that lays its work over the box reaches every point.
TEST_F(HeaderBox, AWrongHeaderBoxHidesNoPointFromClipsOutliersAndRasters)
{
    std::string truth = Squares({2, 1}, {0, 2000});
    MakeGround(truth);
    const size_t total = Parse(truth).records.size();
    ASSERT_EQ(total, 3200u);

    struct Box {
        const char* name;
        double v[6];
    };
    const Box boxes[] = {
        {"zero", {0, 0, 0, 0, 0, 0}},
        {"unscaled", {0, 201950, 0, 1950, 10000, 10800}},
        {"stale", {500000, 500019.5, 4000000, 4000019.5, 100, 108}},
    };
    auto inCircle = [](double x, double y) { return std::hypot(x - 502010, y - 4000010) <= 5; };
    auto inRectangle = [](double x, double y) { return x >= 500005 && x <= 502015 && y >= 4000005 && y <= 4000015; };
    for (const Box& box : boxes) {
        SCOPED_TRACE(box.name);
        std::string bytes = truth;
        PutBox(bytes, box.v[0], box.v[1], box.v[2], box.v[3], box.v[4], box.v[5]);
        const std::string folder = dir.file(box.name) + "/";
        const std::string path = Write(std::string(box.name) + "/ground.las", bytes);
        const QString note = Q(path) + ": its header's box";

        struct Clip {
            const char* name;
            QAction* action;
            std::function<void(ToolDialogDriver&)> fields;
            const char* suffix;
            std::function<bool(double, double)> inside;
        };
        const Clip clips[] = {
            {"circle", window.ui->actionClip_by_Circle,
             RegionFields({{"lineEdit", "502010"}, {"lineEdit_2", "4000010"}, {"lineEdit_3", "5"}}), "ClipByCircle", inCircle},
            {"rectangle", window.ui->actionClip_by_Rectangle,
             RegionFields({{"Top", "4000015"}, {"Bottom", "4000005"}, {"Left", "500005"}, {"Right", "502015"}}),
             "ClipByRectangle", inRectangle},
        };
        for (const Clip& c : clips) {
            SCOPED_TRACE(c.name);
            window.OutputLog()->clear();
            ToolDialogDriver d;
            d.Pick("comboBox", IndexOf(path));
            c.fields(d);
            d.Answer(QMessageBox::No).RunFromMenu(c.action);
            EXPECT_EQ(d.Messages(), QStringList{kAdd});
            const size_t expected = CountWhere(bytes, c.inside);
            ASSERT_GT(expected, 50u);
            ExpectRecordsKept(bytes, folder + "ground_" + c.suffix + ".las", {}, expected);
            EXPECT_TRUE(Log().contains(note)) << Log().toStdString();
        }

        {
            SCOPED_TRACE("DEM");
            window.OutputLog()->clear();
            ToolDialogDriver d;
            d.Pick("comboBox", IndexOf(path)).Set("lineEdit", "1.0").Set("lineEdit_2", "1.0").Do([](QDialog* dlg) {
                dlg->findChild<QComboBox*>("Type")->setCurrentIndex(0); // inverse distance
            });
            d.Answer(QMessageBox::Yes).Answer(QMessageBox::No).RunFromMenu(window.ui->actionDEM);
            EXPECT_EQ(d.Messages(), (QStringList{"Has the LAS data been classified?", kAdd}));
            const RasterFrame f = FrameOf(folder + "ground_GenerateDEM.tif");
            EXPECT_DOUBLE_EQ(f.gt[0], 500000);
            EXPECT_DOUBLE_EQ(f.gt[3], 4000019.5);
            EXPECT_GE(f.gt[0] + f.width * f.gt[1], 502019.5) << "the raster reaches the eastern square";
            EXPECT_LE(f.width, 2021);
            EXPECT_TRUE(Log().contains(note)) << Log().toStdString();
        }
        {
            SCOPED_TRACE("LAS to raster");
            window.OutputLog()->clear();
            const std::string out = folder + "z.tif";
            ToolDialogDriver d;
            d.Pick("comboBox", IndexOf(path)).Set("textEdit", Q(out)).Answer(QMessageBox::No);
            d.RunFromMenu(window.ui->actionLasToRaster);
            EXPECT_EQ(d.Messages(), QStringList{kAdd});
            const RasterFrame f = FrameOf(out);
            EXPECT_DOUBLE_EQ(f.gt[0], 500000);
            EXPECT_GE(f.gt[0] + f.width * f.gt[1], 502019.5);
            EXPECT_LE(f.width, 1011);
            EXPECT_TRUE(Log().contains(note)) << Log().toStdString();
        }
        EXPECT_EQ(FileBytes(path), bytes) << "the reads leave the input as it was";

        {
            SCOPED_TRACE("outlier removal in place");
            window.OutputLog()->clear();
            const std::string copy = Write(std::string(box.name) + "/outliers.las", bytes);
            ToolDialogDriver d;
            d.Pick("comboBox", IndexOf(copy)).Answer(QMessageBox::No);
            d.RunFromMenu(window.ui->actionExcluding_the_error_point);
            EXPECT_EQ(d.Messages(), QStringList{kAdd});
            const std::string after = FileBytes(copy);
            ExpectRecordsKept(bytes, copy, {});
            // Ground only: under 1 % may go, in each square.
            auto east = [](double x, double) { return x > 501000; };
            EXPECT_GE(Parse(after).records.size(), total * 99 / 100);
            EXPECT_GE(CountWhere(after, east), CountWhere(bytes, east) * 99 / 100);
            EXPECT_DOUBLE_EQ(GetBytes<double>(after, 179), 502019.5) << "the rewritten header holds the points";
            EXPECT_DOUBLE_EQ(GetBytes<double>(after, 187), 500000);
            EXPECT_TRUE(Log().contains(Q(copy) + ": its header's box")) << Log().toStdString();
        }
        {
            SCOPED_TRACE("ground filter in place");
            const std::string copy = Write(std::string(box.name) + "/filter.las", bytes);
            ToolDialogDriver d;
            d.Pick("comboBox", IndexOf(copy)).Answer(QMessageBox::No).RunFromMenu(window.ui->actionFilter);
            EXPECT_EQ(d.Messages(), QStringList{kAdd});
            std::string classBits(16, '\0');
            classBits[15] = 0x1F;
            ExpectRecordsKept(bytes, copy, classBits, total);
        }
    }
}

// Merge writes under the header of the first input that holds points: an empty first input
// neither sets the checks nor lets a later input lose RGB or classes above 31.
TEST_F(HeaderBox, MergeChecksEveryInputAgainstTheHeaderItWritesUnder_MendedFault)
{
    auto empty = [](RecordLayout l) {
        std::string file = ombrio_test::GenerateRecords(l);
        file.resize(GetBytes<uint32_t>(file, 96));
        PutBytes<uint32_t>(file, 107, 0);
        for (int r = 0; r < 5; ++r) PutBytes<uint32_t>(file, 111 + 4 * size_t(r), 0);
        if (l.minor == 4)
            for (int r = 0; r < 16; ++r) PutBytes<uint64_t>(file, 247 + 8 * size_t(r), 0);
        return file;
    };
    struct Case {
        const char* name;
        RecordLayout none, kept, third;
        QString loss;
    };
    const Case cases[] = {
        {"RGB", {2, 3}, {2, 1, 0, false, 20}, {2, 3, 0, false, 40},
         "RGB colours, which point format 1 of the first file cannot hold."},
        {"classes", {4, 6}, {4, 1, 0, false, 20}, {4, 6, 0, false, 40},
         "classes above 31, which point format 1 of the first file cannot hold."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string a = empty(c.none), b = ombrio_test::GenerateRecords(c.kept),
                          third = ombrio_test::GenerateRecords(c.third);
        const std::string pa = Write(std::string(c.name) + "/none.las", a), pb = Write(std::string(c.name) + "/b.las", b),
                          pc = Write(std::string(c.name) + "/c.las", third);
        const std::string out = dir.file(std::string(c.name) + "/m.las");
        ToolDialogDriver merge;
        merge.Pick("comboBox", IndexOf(pa)).Pick("comboBox", IndexOf(pb)).Pick("comboBox", IndexOf(pc));
        merge.Set("textEdit", Q(out)).Press("OK").RunFromMenu(window.ui->actionLAS_Merge);
        EXPECT_EQ(merge.Messages(), QStringList{Q(pc) + " cannot be merged: it has " + c.loss});
        EXPECT_FALSE(fs::exists(out));
        EXPECT_EQ(FileBytes(pa), a);
        EXPECT_EQ(FileBytes(pb), b);
        EXPECT_EQ(FileBytes(pc), third);

        // Without the third file the merge goes ahead under the second file's header.
        ToolDialogDriver two;
        two.Pick("comboBox", IndexOf(pa)).Pick("comboBox", IndexOf(pb)).Set("textEdit", Q(out));
        two.Answer(QMessageBox::No).Press("OK").RunFromMenu(window.ui->actionLAS_Merge);
        EXPECT_EQ(two.Messages(), QStringList{kAdd});
        ExpectRecordsKept(b, out, {}, Parse(b).records.size());
    }
}

// Failures that used to name neither the file nor why: a second file on the first file's grid
// whose coordinates its 32-bit records cannot reach, and a ground filter on a file without points.
TEST_F(HeaderBox, RefusalsNameTheFileAndTheReason_MendedFault)
{
    const std::string near = ombrio_test::GenerateRecords({2, 1});
    std::string far = ombrio_test::GenerateRecords({2, 1});
    // 25,000 km east on the same 1 cm grid: beyond the 21,474 km that 32 bits of 1 cm reach.
    PutBytes<double>(far, 155, 500000.0 + 25e6);
    PutBox(far, 25.5e6, 25.5e6 + 19.5, 4000000, 4000019.5, 100, 130);
    const std::string pn = Write("near.las", near), pf = Write("far.las", far);
    const QString reason = ": its coordinates lie too far from the first file's offset to be stored at the first "
                           "file's scale.";

    ToolDialogDriver merge;
    merge.Pick("comboBox", IndexOf(pn)).Pick("comboBox", IndexOf(pf)).Set("textEdit", Q(dir.file("m.las")));
    merge.Press("OK").RunFromMenu(window.ui->actionLAS_Merge);
    EXPECT_EQ(merge.Messages(), QStringList{Q(pf) + " cannot be merged" + reason});
    EXPECT_FALSE(fs::exists(dir.file("m.las")));

    ToolDialogDriver circle;
    circle.Pick("comboBox", IndexOf(pn)).Pick("comboBox", IndexOf(pf));
    RegionFields({{"lineEdit", "500010"}, {"lineEdit_2", "4000010"}, {"lineEdit_3", "5"}})(circle);
    circle.Set("textEdit", Q(dir.file("c.las"))).RunFromMenu(window.ui->actionClip_by_Circle);
    EXPECT_EQ(circle.Messages(), QStringList{Q(pf) + " cannot be clipped with the first file" + reason});
    EXPECT_FALSE(fs::exists(dir.file("c.las")));
    EXPECT_EQ(FileBytes(pn), near);
    EXPECT_EQ(FileBytes(pf), far);

    std::string none = near;
    none.resize(GetBytes<uint32_t>(none, 96));
    PutBytes<uint32_t>(none, 107, 0);
    for (int r = 0; r < 5; ++r) PutBytes<uint32_t>(none, 111 + 4 * size_t(r), 0);
    const std::string pe = Write("none.las", none);
    ToolDialogDriver filter;
    filter.Pick("comboBox", IndexOf(pe)).RunFromMenu(window.ui->actionFilter);
    EXPECT_EQ(filter.Messages(), QStringList{"These files hold no point to write and were left unchanged:\n" + Q(pe)});
    EXPECT_EQ(FileBytes(pe), none);
}

} // namespace
