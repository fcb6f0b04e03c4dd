// Files whose header does not tell the whole truth about their records, and legal layouts the
// reads once left out, through the point tools from their menus: every record is kept, or the
// run is refused before writing with the file named and the input byte for byte as it was.
#include <gtest/gtest.h>

#include <QDialog>
#include <QMessageBox>
#include <QTextEdit>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "ClipByPolygon.h"
#include "LasRecordBytes.h"
#include "LasWaveforms.h"
#include "MainWindow.h"
#include "PolygonUnionReference.h"
#include "RecordKeepingFixture.h"
#include "ToolDialogDriver.h"
#include "ui_MainWindow.h"

namespace {

using ombrio_test::ExpectRecordsKept;
using ombrio_test::FileBytes;
using ombrio_test::GetBytes;
using ombrio_test::Parse;
using ombrio_test::PutBytes;
using ombrio_test::Q;
using ombrio_test::ToolDialogDriver;
namespace fs = std::filesystem;

using ombrio_test::ClassMask;
using ombrio_test::ZMask;
const QString& kAdd = ombrio_test::kAddResults;

// The file with its header's point count set to n (both counts in LAS 1.4).
std::string Counted(std::string file, uint32_t n)
{
    if (file[25] == 4) PutBytes<uint64_t>(file, 247, n);
    if (file[25] < 4 || file[104] < 6) PutBytes<uint32_t>(file, 107, n);
    return file;
}

// Sets the scan angle of record k of a format 6 to 10 file, in steps of 0.006 degrees.
void SetFineAngle(std::string& file, size_t k, int16_t steps)
{
    PutBytes<int16_t>(file, GetBytes<uint32_t>(file, 96) + k * GetBytes<uint16_t>(file, 105) + 18, steps);
}

// The file with `user` bytes of user data after its public header, a VLR of its own and `gap`
// bytes between that VLR and the points.
std::string WithBytesAroundVlrs(const std::string& file, size_t user, size_t gap)
{
    const size_t headerSize = GetBytes<uint16_t>(file, 94), offset = GetBytes<uint32_t>(file, 96);
    std::string vlr(54 + 10, '\0');
    std::memcpy(&vlr[2], "OmbrioTest", 10);
    PutBytes<uint16_t>(vlr, 18, 3);
    PutBytes<uint16_t>(vlr, 20, 10);
    std::memcpy(&vlr[22], "kept as it is", 13);
    for (size_t k = 0; k < 10; ++k) vlr[54 + k] = static_cast<char>(0xA0 + k);
    std::string userData(user, '\0'), padding(gap, '\0');
    for (size_t k = 0; k < user; ++k) userData[k] = static_cast<char>(k * 5 + 3);
    for (size_t k = 0; k < gap; ++k) padding[k] = static_cast<char>(0xF0 - k);
    std::string out = file.substr(0, headerSize) + userData + file.substr(headerSize, offset - headerSize) + vlr + padding;
    const size_t grown = out.size() - offset;
    PutBytes<uint16_t>(out, 94, uint16_t(headerSize + user));
    PutBytes<uint32_t>(out, 96, uint32_t(out.size()));
    PutBytes<uint32_t>(out, 100, GetBytes<uint32_t>(file, 100) + 1);
    if (file[25] == 4 && GetBytes<uint64_t>(file, 235) != 0)
        PutBytes<uint64_t>(out, 235, GetBytes<uint64_t>(file, 235) + grown);
    return out + file.substr(offset);
}

class HeaderTruth : public ombrio_test::RecordKeepingFixture {
protected:
    QString Log() const { return window.OutputLog()->toPlainText(); }

    // Runs an in-place tool on a fresh copy of `bytes`; its messages.
    QStringList InPlace(QAction* action, const std::string& copy, const std::string& bytes)
    {
        const std::string path = Write(copy, bytes);
        ToolDialogDriver d;
        d.Pick("comboBox", IndexOf(path)).Answer(QMessageBox::No).RunFromMenu(action);
        return d.Messages();
    }
};

// Records past the header's count before an extended record or waveform data: the in-place
// tools refuse the file untouched, naming both counts; an extract reads the count and says so.
TEST_F(HeaderTruth, UncountedRecordsBeforeExtendedRecordsOrWaveformDataAreRefusedInPlaceAndNoted)
{
    const struct {
        const char* name;
        std::string whole;
    } rows[] = {
        {"1.4 format 6, an extended record after the points", ombrio_test::GenerateRecords({4, 6, 0, true})},
        {"1.3 format 4, internal waveform data", ombrio_test::GenerateWaveforms({3, 4})},
        {"1.4 format 9, waveform data as an extended record", ombrio_test::GenerateWaveforms({4, 9})},
    };
    int n = 0;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const std::string folder = "u" + std::to_string(n++) + "/";
        const std::string lying = Counted(row.whole, 1000); // of 1600
        for (QAction* action : {window.ui->actionFilter, window.ui->actionExcluding_the_error_point}) {
            SCOPED_TRACE(action->text().toStdString());
            const std::string name = folder + (action == window.ui->actionFilter ? "filter.las" : "outliers.las");
            const std::string path = dir.file(name);
            EXPECT_EQ(InPlace(action, name, lying),
                      QStringList{"These files cannot be rewritten without losing data:\n" + Q(path) +
                                  ": it holds 1600 point records, but its header counts 1000"});
            EXPECT_EQ(FileBytes(path), lying);
        }

        window.OutputLog()->clear();
        const std::string path = Write(folder + "in.las", lying);
        RunExtract(Extracts().front(), {path}, dir.file(folder));
        EXPECT_EQ(Log().count(Q(path) + " holds 1600 point records, but its header counts 1000: the first 1000 are read."),
                  1)
            << Log().toStdString();
        const std::string out = dir.file(folder + "in_ExtractByElevation.las");
        ExpectRecordsKept(row.whole, out, "", 1000);
        const int format = row.whole[104];
        if (format == 4 || format == 9) ombrio_test::ExpectWaveformsResolve({row.whole}, FileBytes(out));
        EXPECT_EQ(FileBytes(path), lying);
    }
}

// A LAS 1.4 file of format 1 whose legacy count (1000) is not its 64-bit count (1600): every tool
// reads the 1600 and says so.
TEST_F(HeaderTruth, Las14LegacyCountThatDisagreesIsReadByThe64BitCountAndNoted)
{
    std::string bytes = ombrio_test::GenerateRecords({4, 1});
    PutBytes<uint32_t>(bytes, 107, 1000);
    auto note = [](const std::string& path) {
        return Q(path) + " counts 1600 point records in its LAS 1.4 header, but 1000 in its legacy count: the 1600 are read.";
    };

    window.OutputLog()->clear();
    EXPECT_EQ(InPlace(window.ui->actionFilter, "filter.las", bytes), QStringList{kAdd});
    ExpectRecordsKept(bytes, dir.file("filter.las"), ClassMask(1), 1600);
    EXPECT_EQ(Log().count(note(dir.file("filter.las"))), 1) << Log().toStdString();

    // The generated square holds 16 points high above the ground: outliers at most.
    EXPECT_EQ(InPlace(window.ui->actionExcluding_the_error_point, "outliers.las", bytes), QStringList{kAdd});
    ExpectRecordsKept(bytes, dir.file("outliers.las"), "");
    EXPECT_GE(Parse(FileBytes(dir.file("outliers.las"))).records.size(), 1600u - 16u);

    window.OutputLog()->clear();
    const std::string path = Write("extract.las", bytes);
    RunExtract(Extracts().front(), {path}, dir.file("extracts/"));
    ExpectRecordsKept(bytes, dir.file("extracts/extract_ExtractByElevation.las"), "", 1600);
    EXPECT_EQ(Log().count(note(path)), 1) << Log().toStdString();
}

// Format 6 records with scan angles of 96 to 180 degrees either way are legal: every tool that
// writes new files keeps them. Invalid ranks of format 1 are left out with a line that says so.
TEST_F(HeaderTruth, WideLas14ScanAnglesAreKeptByEveryToolThatWritesPoints)
{
    // 300 of the 1600 records beyond 90 degrees; the twin holds them at 0.
    auto wideAngles = [](std::string file, bool wide) {
        for (size_t k = 0; k < 300; ++k)
            SetFineAngle(file, k * 5 + 2, int16_t(wide ? (k % 2 ? -1 : 1) * (16000 + int(k) * 46) : 0));
        return file;
    };
    const std::string west = wideAngles(ombrio_test::GenerateRecords({4, 6}), true);
    const std::string east = wideAngles(ombrio_test::GenerateRecords({4, 6, 0, false, 20}), true);
    const std::string twin = wideAngles(ombrio_test::GenerateRecords({4, 6}), false);
    const std::string westPath = Write("wide/west.las", west), eastPath = Write("wide/east.las", east);
    const std::string twinPath = Write("wide/twin.las", twin);

    window.OutputLog()->clear();
    ToolDialogDriver merge;
    merge.Pick("comboBox", IndexOf(westPath)).Pick("comboBox", IndexOf(eastPath)).Set("textEdit", Path("wide/m.las"));
    merge.Answer(QMessageBox::No).Press("OK").RunFromMenu(window.ui->actionLAS_Merge);
    EXPECT_EQ(merge.Messages(), QStringList{kAdd});
    auto both = Parse(west).records;
    for (const std::string& rec : Parse(east).records) both.push_back(rec);
    EXPECT_TRUE(Parse(FileBytes(dir.file("wide/m.las"))).records == both);
    const std::string check = ombrio_test::LasCheck(dir.file("wide/m.las"));
    EXPECT_NE(check.find("PASS"), std::string::npos) << check;

    // The extracts: the wide file gives as many records as its twin, each its own.
    for (const Extract& e : Extracts()) {
        SCOPED_TRACE(e.suffix);
        const std::string out = dir.file(std::string("wide/extracts") + e.suffix + "/");
        RunExtract(e, {westPath, twinPath}, out);
        const size_t expected = Parse(FileBytes(out + "twin" + e.suffix + ".las")).records.size();
        EXPECT_GT(expected, 0u);
        ExpectRecordsKept(west, out + "west" + e.suffix + ".las", "", expected);
    }

    const std::string shp = dir.file("wide/cover.shp");
    polygon_union::WriteShapes(shp, {{{{499990, 3999990}, {500030, 3999990}, {500030, 4000030}, {499990, 4000030}}}});
    ToolDialogDriver clip;
    clip.Pick("comboBox", IndexOf(westPath)).Do([&](QDialog* dlg) { static_cast<ClipByPolygon*>(dlg)->ShapefilePath = Q(shp); });
    clip.Set("textEdit", Path("wide/clip.las")).Answer(QMessageBox::No).RunFromMenu(window.ui->actionClip_by_Polygon);
    EXPECT_EQ(clip.Messages(), QStringList{kAdd});
    ExpectRecordsKept(west, dir.file("wide/clip.las"), "", 1600);

    fs::create_directories(dir.file("wide/tiles"));
    ToolDialogDriver tile;
    tile.Pick("comboBox", IndexOf(westPath)).Set("WidthLine", "100").Set("HeightLine", "100");
    tile.Set("textEdit", Path("wide/tiles/")).Answer(QMessageBox::No).RunFromMenu(window.ui->actionTile);
    EXPECT_EQ(tile.Messages(), QStringList{kAdd});
    ExpectRecordsKept(west, dir.file("wide/tiles/west_0.las"), "", 1600);

    AddFlatDem(dir.file("wide/dem.tif"));
    ToolDialogDriver normalise;
    normalise.Pick("comboBox", IndexOf(westPath)).Pick("textEdit", 0).Answer(QMessageBox::No);
    normalise.RunFromMenu(window.ui->actionNormalization);
    EXPECT_EQ(normalise.Messages(), QStringList{kAdd});
    ExpectRecordsKept(west, dir.file("wide/west_Normalization.las"), ZMask(), 1600);
    EXPECT_FALSE(Log().contains("left out")) << Log().toStdString();

    // Format 1 ranks beyond 90 degrees are invalid: left out, and the Output log says so.
    std::string ranks = ombrio_test::GenerateRecords({2, 1});
    for (size_t k : {7, 70, 700, 1599}) ranks[GetBytes<uint32_t>(ranks, 96) + k * 28 + 16] = static_cast<char>(k % 2 ? 91 : -100);
    const std::string ranksPath = Write("ranks/in.las", ranks);
    window.OutputLog()->clear();
    RunExtract(Extracts().front(), {ranksPath}, dir.file("ranks/"));
    EXPECT_EQ(Parse(FileBytes(dir.file("ranks/in_ExtractByElevation.las"))).records.size(), 1596u);
    EXPECT_EQ(Log().count(Q(ranksPath) + ": 4 point records were left out as invalid: their scan angle rank lies "
                                         "outside -90..90 degrees."),
              1)
        << Log().toStdString();
}

// User data after the public header and bytes between the last VLR and the points stay byte for
// byte through the in-place tools, and what follows the points moves with them.
TEST_F(HeaderTruth, InPlaceToolsKeepUserDataAfterTheHeaderAndBytesBeforeThePoints)
{
    const struct {
        const char* name;
        ombrio_test::RecordLayout layout;
    } rows[] = {{"1.2 format 1", {2, 1}}, {"1.4 format 6 with an extended record", {4, 6, 0, true}}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const std::string bytes = WithBytesAroundVlrs(ombrio_test::GenerateRecords(row.layout), 37, 19);
        const size_t headerSize = GetBytes<uint16_t>(bytes, 94), offset = GetBytes<uint32_t>(bytes, 96);
        const std::string base = ombrio_test::LayoutName(row.layout);
        for (QAction* action : {window.ui->actionFilter, window.ui->actionExcluding_the_error_point}) {
            SCOPED_TRACE(action->text().toStdString());
            const bool filter = action == window.ui->actionFilter;
            const std::string name = base + (filter ? "_filter.las" : "_outliers.las");
            EXPECT_EQ(InPlace(action, name, bytes), QStringList{kAdd});
            const std::string out = FileBytes(dir.file(name));
            ASSERT_GE(out.size(), offset);
            EXPECT_EQ(GetBytes<uint16_t>(out, 94), headerSize);
            EXPECT_EQ(GetBytes<uint32_t>(out, 96), offset);
            EXPECT_EQ(out.substr(headerSize - 37, 37), bytes.substr(headerSize - 37, 37)) << "user data";
            ExpectRecordsKept(bytes, dir.file(name), filter ? ClassMask(row.layout.format) : "", filter ? 1600 : 0);
        }
    }
}

} // namespace
