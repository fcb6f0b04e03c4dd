// Tools that write points keep every byte of each input record they write, except the field the
// tool changes: generated files of every point format with every field set (classification
// flags, scanner channel, NIR, wave packets, fine scan angles, extra bytes, extended records),
// each tool run from its menu entry.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QTextEdit>

#include <cstring>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "ClipByPolygon.h"
#include "LasFileContents.h"
#include "LasRecordBytes.h"
#include "LasWaveforms.h"
#include "MainWindow.h"
#include "PolygonUnionReference.h"
#include "ProjectFixture.h"
#include "RasterFixture.h"
#include "ToolDialogDriver.h"
#include "ui_MainWindow.h"

namespace {

using ombrio_test::ExpectRecordsKept;
using ombrio_test::ExpectWaveformsResolve;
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

// Waveform data packets held after the points go with the records that point into them: every
// tool that writes points writes the waveform data with its output and a header that finds them,
// or refuses before writing.
TEST_F(RecordKeeping, EveryToolWritesTheWaveformDataItsRecordsPointInto)
{
    // Flat ground at 90 m under the 20 m square, for the height normalisation.
    raster_fixture::Grid g;
    g.width = g.height = 12;
    const double gt[6] = {499998, 2, 0, 4000022, 0, -2};
    std::copy(gt, gt + 6, g.gt);
    const std::string dem = dir.file("dem.tif");
    ASSERT_TRUE(raster_fixture::Write(dem, g, [](int, int, int) { return 90.0; }));
    window.AddFiles({Q(dem)});
    const std::string shp = dir.file("square.shp");
    polygon_union::WriteShapes(shp, {{{{500004, 4000004}, {500014, 4000004}, {500014, 4000014}, {500004, 4000014}}}});

    const std::string all;
    auto region = [](std::vector<std::pair<const char*, const char*>> fields) {
        return [fields](ToolDialogDriver& d) {
            d.Do([fields](QDialog* dlg) {
                for (const auto& f : fields) dlg->findChild<QLineEdit*>(f.first)->setText(f.second);
                dlg->findChild<QAbstractButton*>("AddXYRBtn")->click();
            });
        };
    };
    std::string z(12, '\0');
    z[8] = z[9] = z[10] = z[11] = static_cast<char>(0xFF);

    for (const ombrio_test::WaveformLayout& w : {ombrio_test::WaveformLayout{3, 4}, ombrio_test::WaveformLayout{4, 9}}) {
        const std::string name = "v1" + std::to_string(w.minor) + "_f" + std::to_string(w.format);
        SCOPED_TRACE(name);
        const std::string bytes = ombrio_test::GenerateWaveforms(w);
        const std::string path = Write(name + "/wave.las", bytes);
        const std::string folder = dir.file(name) + "/";
        auto out = [&](const char* suffix) { return folder + "wave_" + suffix + ".las"; };

        struct Case {
            const char* name;
            QAction* action;
            std::function<void(ToolDialogDriver&)> fields;
            std::string output;  // empty: the input, rewritten in place
            std::string changed; // the bits the tool may change
            size_t count;        // 0: not fixed
        };
        const Ui::MainWindow& ui = *window.ui;
        const std::vector<Case> cases = {
            {"extract by elevation", ui.actionExtract_by_elevation,
             [](ToolDialogDriver& d) { d.Set("Min", "0").Set("Max", "1000"); }, out("ExtractByElevation"), all, 1600},
            {"extract by intensity", ui.actionExtract_by_Intensity,
             [](ToolDialogDriver& d) { d.Set("Min", "1").Set("Max", "40000"); }, out("ExtractByIntensity"), all, 0},
            {"extract by return", ui.actionExtract_by_return, [](ToolDialogDriver& d) { d.Pick("GetReturnNum", 0); },
             out("ExtractByReturn"), all, 0},
            {"extract by class", ui.actionExtract_by_Class, [](ToolDialogDriver& d) { d.Pick("GetReturnNum", 1); },
             out("ExtractByClass"), all, 0},
            {"clip by rectangle", ui.actionClip_by_Rectangle,
             region({{"Top", "4000015"}, {"Bottom", "4000005"}, {"Left", "500005"}, {"Right", "500015"}}),
             out("ClipByRectangle"), all, 0},
            {"clip by circle", ui.actionClip_by_Circle,
             region({{"lineEdit", "500010"}, {"lineEdit_2", "4000010"}, {"lineEdit_3", "5"}}), out("ClipByCircle"), all, 0},
            {"clip by polygon", ui.actionClip_by_Polygon,
             [&](ToolDialogDriver& d) { d.Do([&](QDialog* dlg) { static_cast<ClipByPolygon*>(dlg)->ShapefilePath = Q(shp); }); },
             out("ClipByPolygon"), all, 0},
            {"tile", ui.actionTile,
             [&](ToolDialogDriver& d) { d.Set("WidthLine", "100").Set("HeightLine", "100").Set("textEdit", Q(folder + "tiles/")); },
             folder + "tiles/wave_0.las", all, 1600},
            {"height normalisation", ui.actionNormalization, [](ToolDialogDriver& d) { d.Pick("textEdit", 0); },
             out("Normalization"), z, 1600},
            {"outlier removal", ui.actionExcluding_the_error_point, [](ToolDialogDriver&) {}, {}, all, 0},
            {"ground filter", ui.actionFilter, [](ToolDialogDriver&) {}, {}, ClassMask(w.format), 1600},
        };
        fs::create_directories(folder + "tiles");
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            std::string copy = c.name;
            std::replace(copy.begin(), copy.end(), ' ', '_');
            const std::string input = c.output.empty() ? Write(name + "/" + copy + ".las", bytes) : path;
            ToolDialogDriver d;
            d.Pick("comboBox", IndexOf(input));
            c.fields(d);
            d.Answer(QMessageBox::No).RunFromMenu(c.action);
            EXPECT_EQ(d.Messages(), QStringList{kAdd});
            const std::string written = c.output.empty() ? input : c.output;
            ExpectRecordsKept(bytes, written, c.changed, c.count);
            ExpectWaveformsResolve({bytes}, FileBytes(written));
        }

        // Merge: the first file's waveform data go with its records; a later file's records
        // carry no packets. A later file with waveform data of its own is refused, nothing written.
        ombrio_test::WaveformLayout east = w, other = w;
        east.x0 = other.x0 = 20;
        east.block = false;
        const std::string plain = ombrio_test::GenerateWaveforms(east), own = ombrio_test::GenerateWaveforms(other);
        const std::string plainPath = Write(name + "/plain.las", plain), ownPath = Write(name + "/own.las", own);
        ToolDialogDriver merge;
        merge.Pick("comboBox", IndexOf(path)).Pick("comboBox", IndexOf(plainPath)).Set("textEdit", Q(folder + "m.las"));
        merge.Answer(QMessageBox::No).Press("OK").RunFromMenu(window.ui->actionLAS_Merge);
        EXPECT_EQ(merge.Messages(), QStringList{kAdd});
        const std::string merged = FileBytes(folder + "m.las");
        auto expected = ombrio_test::Parse(bytes).records;
        for (const std::string& rec : ombrio_test::Parse(plain).records) expected.push_back(rec);
        EXPECT_TRUE(ombrio_test::Parse(merged).records == expected);
        EXPECT_EQ(ombrio_test::Parse(merged).tail, ombrio_test::Parse(bytes).tail);
        ExpectWaveformsResolve({bytes, plain}, merged);
        const std::string check = ombrio_test::LasCheck(folder + "m.las");
        EXPECT_NE(check.find("PASS"), std::string::npos) << check;

        ToolDialogDriver refused;
        refused.Pick("comboBox", IndexOf(path)).Pick("comboBox", IndexOf(ownPath)).Set("textEdit", Q(folder + "m2.las"));
        refused.Press("OK").RunFromMenu(window.ui->actionLAS_Merge);
        EXPECT_EQ(refused.Messages(),
                  QStringList{Q(ownPath) + " cannot be written into one file with " + Q(path) +
                              ": its records point into waveform data of its own, and the output carries only the "
                              "waveform data of the first file."});
        EXPECT_FALSE(fs::exists(folder + "m2.las"));
        EXPECT_EQ(FileBytes(path), bytes);
        EXPECT_EQ(FileBytes(ownPath), own);
    }
}

// A file holding records past its header's count: the in-place tools refuse it untouched, the
// others read the count and say so in the Output log.
TEST_F(RecordKeeping, RecordsPastTheHeadersCountAreRefusedInPlaceAndNotedElsewhere)
{
    std::string bytes = ombrio_test::GenerateRecords({2, 1});
    ombrio_test::PutBytes<uint32_t>(bytes, 107, 1000); // of 1600 records
    const std::string path = Write("long.las", bytes);
    const QString note = Q(path) + " holds 1600 point records, but its header counts 1000: the first 1000 are read.";

    const std::pair<const char*, QAction*> inPlace[] = {{"outlier removal", window.ui->actionExcluding_the_error_point},
                                                        {"ground filter", window.ui->actionFilter}};
    for (const auto& [name, action] : inPlace) {
        SCOPED_TRACE(name);
        window.OutputLog()->clear();
        ToolDialogDriver d;
        d.Pick("comboBox", IndexOf(path)).RunFromMenu(action);
        EXPECT_EQ(d.Messages(), QStringList{"These files cannot be rewritten without losing data:\n" + Q(path) +
                                            ": it holds 1600 point records, but its header counts 1000"});
        EXPECT_EQ(FileBytes(path), bytes);
        EXPECT_FALSE(window.OutputLog()->toPlainText().contains(note));
    }

    window.OutputLog()->clear();
    ToolDialogDriver extract;
    extract.Pick("comboBox", IndexOf(path)).Set("Min", "0").Set("Max", "1000").Answer(QMessageBox::No);
    extract.RunFromMenu(window.ui->actionExtract_by_elevation);
    EXPECT_EQ(extract.Messages(), QStringList{kAdd});
    EXPECT_EQ(window.OutputLog()->toPlainText().count(note), 1) << window.OutputLog()->toPlainText().toStdString();
    EXPECT_EQ(ombrio_test::Parse(FileBytes(dir.file("long_ExtractByElevation.las"))).records.size(), 1000u);

    window.OutputLog()->clear();
    fs::create_directories(dir.file("tiles"));
    ToolDialogDriver tile;
    tile.Pick("comboBox", IndexOf(path)).Set("WidthLine", "100").Set("HeightLine", "100");
    tile.Set("textEdit", Q(dir.file("tiles/"))).Answer(QMessageBox::No).RunFromMenu(window.ui->actionTile);
    EXPECT_EQ(tile.Messages(), QStringList{kAdd});
    EXPECT_EQ(window.OutputLog()->toPlainText().count(note), 1) << window.OutputLog()->toPlainText().toStdString();
    EXPECT_EQ(ombrio_test::Parse(FileBytes(dir.file("tiles/long_0.las"))).records.size(), 1000u);
    EXPECT_EQ(FileBytes(path), bytes);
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
