// Tools that write points keep every byte of each input record they write, except the field the
// tool changes: generated files of every point format with every field set (classification
// flags, scanner channel, NIR, wave packets, fine scan angles, extra bytes, extended records),
// each tool run from its menu entry.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QDialog>
#include <QLineEdit>
#include <QMessageBox>

#include <cstring>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "LasFileContents.h"
#include "LasRecordBytes.h"
#include "MainWindow.h"
#include "ProjectFixture.h"
#include "RasterFixture.h"
#include "ToolDialogDriver.h"
#include "ui_MainWindow.h"

namespace {

using ombrio_test::ExpectRecordsKept;
using ombrio_test::FileBytes;
using ombrio_test::Parse;
using ombrio_test::Q;
using ombrio_test::ToolDialogDriver;
namespace fs = std::filesystem;

const QString kAdd = "Do you want to add results into the project?";

// The class bits of a record of the format.
std::string ClassMask(int format)
{
    std::string m(17, '\0');
    if (format <= 5)
        m[15] = 0x1F;
    else
        m[16] = static_cast<char>(0xFF);
    return m;
}

class RecordKeeping : public ombrio_test::ProjectFixture {
protected:
    std::string Write(const std::string& name, const std::string& bytes)
    {
        const std::string p = dir.file(name);
        fs::create_directories(fs::path(p).parent_path());
        std::ofstream(p, std::ios::binary) << bytes;
        window.AddFiles({Q(p)});
        return p;
    }
    int IndexOf(const std::string& p) const { return window.LasList.indexOf(Q(p)); }
};

TEST_F(RecordKeeping, EveryToolWritesItsInputRecordsWhole)
{
    std::vector<ombrio_test::RecordLayout> layouts;
    for (int f = 0; f <= 3; ++f) layouts.push_back({2, f, 0, false});
    for (int f = 0; f <= 10; ++f) layouts.push_back({4, f, 0, false});
    layouts.push_back({4, 6, 0, true});
    layouts.push_back({4, 10, 3, true});
    layouts.push_back({2, 1, 5, false});
    layouts.push_back({4, 6, 28, false});

    for (const ombrio_test::RecordLayout& l : layouts) {
        const std::string name = ombrio_test::LayoutName(l);
        SCOPED_TRACE(name);
        const std::string bytes = ombrio_test::GenerateRecords(l);
        const std::string path = Write(name + "/in.las", bytes);
        const std::string folder = dir.file(name) + "/";
        const std::string all;

        {
            SCOPED_TRACE("extract by elevation");
            ToolDialogDriver d;
            d.Pick("comboBox", IndexOf(path)).Set("Min", "0").Set("Max", "1000").Set("textEdit", Q(folder));
            d.Answer(QMessageBox::No).RunFromMenu(window.ui->actionExtract_by_elevation);
            EXPECT_EQ(d.Messages(), QStringList{kAdd});
            ExpectRecordsKept(bytes, folder + "in_ExtractByElevation.las", all, 1600);
        }
        {
            SCOPED_TRACE("clip by rectangle");
            ToolDialogDriver d;
            d.Pick("comboBox", IndexOf(path)).Do([](QDialog* dlg) {
                const std::pair<const char*, const char*> fields[] = {
                    {"Top", "4000020.5"}, {"Bottom", "4000004.5"}, {"Left", "500003.5"}, {"Right", "500012.5"}};
                for (const auto& f : fields) dlg->findChild<QLineEdit*>(f.first)->setText(f.second);
                dlg->findChild<QAbstractButton*>("AddXYRBtn")->click();
            });
            d.Answer(QMessageBox::No).RunFromMenu(window.ui->actionClip_by_Rectangle);
            EXPECT_EQ(d.Messages(), QStringList{kAdd});
            size_t inside = 0;
            for (const std::string& rec : Parse(bytes).records) {
                const double x = ombrio_test::GetBytes<int32_t>(rec, 0) * 0.01, y = ombrio_test::GetBytes<int32_t>(rec, 4) * 0.01;
                inside += x >= 3.5 && x <= 12.5 && y >= 4.5 && y <= 20.5;
            }
            ExpectRecordsKept(bytes, folder + "in_ClipByRectangle.las", all, inside);
        }
        {
            SCOPED_TRACE("tile");
            fs::create_directories(folder + "tiles");
            ToolDialogDriver d;
            d.Pick("comboBox", IndexOf(path)).Set("WidthLine", "100").Set("HeightLine", "100");
            d.Set("textEdit", Q(folder + "tiles/")).Answer(QMessageBox::No).RunFromMenu(window.ui->actionTile);
            EXPECT_EQ(d.Messages(), QStringList{kAdd});
            ExpectRecordsKept(bytes, folder + "tiles/in_0.las", all, 1600);
        }
        {
            SCOPED_TRACE("outlier removal");
            const std::string copy = Write(name + "/outliers.las", bytes);
            ToolDialogDriver d;
            d.Pick("comboBox", IndexOf(copy)).Answer(QMessageBox::No);
            d.RunFromMenu(window.ui->actionExcluding_the_error_point);
            EXPECT_EQ(d.Messages(), QStringList{kAdd});
            ExpectRecordsKept(bytes, copy, all);
        }
        {
            SCOPED_TRACE("ground filter");
            const std::string copy = Write(name + "/ground.las", bytes);
            ToolDialogDriver d;
            d.Pick("comboBox", IndexOf(copy)).Answer(QMessageBox::No).RunFromMenu(window.ui->actionFilter);
            EXPECT_EQ(d.Messages(), QStringList{kAdd});
            ExpectRecordsKept(bytes, copy, ClassMask(l.format), 1600);
            // Ground was found: the class field did change.
            size_t ground = 0;
            for (const std::string& rec : Parse(FileBytes(copy)).records)
                ground += (l.format <= 5 ? (uint8_t(rec[15]) & 0x1F) : uint8_t(rec[16])) == 2;
            EXPECT_GT(ground, 100u);
        }
    }
}

// Merge of inputs of one format and scale: the records of each input, in order, byte for byte.
// Height normalisation: the records with only their z re-encoded at the input's scale.
TEST_F(RecordKeeping, MergeCopiesRecordsAndNormalisationChangesOnlyZ)
{
    const ombrio_test::RecordLayout west{4, 6, 0, false, 0}, east{4, 6, 0, false, 20};
    const std::string a = ombrio_test::GenerateRecords(west), b = ombrio_test::GenerateRecords(east);
    const std::string pathA = Write("west.las", a), pathB = Write("east.las", b);
    ToolDialogDriver merge;
    merge.Pick("comboBox", IndexOf(pathA)).Pick("comboBox", IndexOf(pathB)).Set("textEdit", Q(dir.file("m.las")));
    merge.Answer(QMessageBox::No).Press("OK").RunFromMenu(window.ui->actionLAS_Merge);
    EXPECT_EQ(merge.Messages(), QStringList{kAdd});
    const auto merged = Parse(FileBytes(dir.file("m.las"))).records;
    auto expected = Parse(a).records;
    for (const std::string& rec : Parse(b).records) expected.push_back(rec);
    EXPECT_TRUE(merged == expected) << merged.size() << " records written of " << expected.size();
    const std::string check = ombrio_test::LasCheck(dir.file("m.las"));
    EXPECT_NE(check.find("PASS"), std::string::npos) << check;

    // Flat ground at 90 m under the 20 m square; 2 m cells.
    const ombrio_test::RecordLayout layout{4, 10, 3, true};
    const std::string bytes = ombrio_test::GenerateRecords(layout);
    const std::string dem = dir.file("dem.tif");
    raster_fixture::Grid g;
    g.width = g.height = 12;
    const double gt[6] = {499998, 2, 0, 4000022, 0, -2};
    std::copy(gt, gt + 6, g.gt);
    ASSERT_TRUE(raster_fixture::Write(dem, g, [](int, int, int) { return 90.0; }));
    window.AddFiles({Q(dem)});
    const std::string path = Write("plot.las", bytes);
    ToolDialogDriver normalise;
    normalise.Pick("comboBox", IndexOf(path)).Pick("textEdit", 0).Answer(QMessageBox::No);
    normalise.RunFromMenu(window.ui->actionNormalization);
    EXPECT_EQ(normalise.Messages(), QStringList{kAdd});
    const std::string out = dir.file("plot_Normalization.las");
    std::string z(12, '\0');
    z[8] = z[9] = z[10] = z[11] = static_cast<char>(0xFF);
    ExpectRecordsKept(bytes, out, z, 1600);
    const auto before = Parse(bytes).records, after = Parse(FileBytes(out)).records;
    ASSERT_EQ(after.size(), before.size());
    for (size_t i = 0; i < before.size(); ++i)
        ASSERT_EQ(ombrio_test::GetBytes<int32_t>(after[i], 8), ombrio_test::GetBytes<int32_t>(before[i], 8) - 9000)
            << "point " << i;
}

} // namespace
