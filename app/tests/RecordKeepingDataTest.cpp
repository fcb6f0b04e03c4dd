// A real file with extra bytes per record keeps them, with their description, through the tools
// that write new LAS files, each run from its menu entry.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QDialog>
#include <QLineEdit>
#include <QMessageBox>

#include <filesystem>
#include <set>

#include "LasFileContents.h"
#include "LasRecordBytes.h"
#include "MainWindow.h"
#include "ProjectFixture.h"
#include "ToolDialogDriver.h"
#include "ui_MainWindow.h"

namespace {

using ombrio_test::FileBytes;
using ombrio_test::Q;
using ombrio_test::ToolDialogDriver;
namespace fs = std::filesystem;

// Runs real files through the tools of the menu and compares what lands on disk with the bytes
// read from the input beforehand. Each test copies a sample into the temporary folder, drives one
// dialog per tool, checks that the question about adding results was the one message, and then
// parses the output. The input's bytes are read before the first tool runs, so later comparisons
// do not depend on what a tool did to the copy.
class RecordKeepingData : public ombrio_test::ProjectFixture {};

TEST_F(RecordKeepingData, ExtraBytesOfDbhThroughExtractionClipAndTiles)
{
    OMBRIO_REQUIRE_SAMPLE("formats/dbh.las");
    const std::string path = Copy("formats/dbh.las");
    const std::string bytes = FileBytes(path);
    // The elevation extract and the tile run must both write this many records, so a dropped point
    // fails them as surely as a changed one. The clip takes a region and is given no count.
    const size_t count = ombrio_test::Parse(bytes).records.size();
    const std::string folder = dir.path().string() + "/";
    const QString kAdd = "Do you want to add results into the project?";

    ToolDialogDriver extract;
    extract.Pick("comboBox", 0).Set("Min", "0").Set("Max", "100").Set("textEdit", Q(folder));
    extract.Answer(QMessageBox::No).RunFromMenu(window.ui->actionExtract_by_elevation);
    EXPECT_EQ(extract.Messages(), QStringList{kAdd});
    ombrio_test::ExpectRecordsKept(bytes, folder + "dbh_ExtractByElevation.las", {}, count);

    ToolDialogDriver clip;
    clip.Pick("comboBox", 0).Do([](QDialog* d) {
        const std::pair<const char*, const char*> fields[] = {
            {"Top", "152.5"}, {"Bottom", "152.0"}, {"Left", "101.2"}, {"Right", "101.6"}};
        for (const auto& f : fields) d->findChild<QLineEdit*>(f.first)->setText(f.second);
        d->findChild<QAbstractButton*>("AddXYRBtn")->click();
    });
    clip.Answer(QMessageBox::No).RunFromMenu(window.ui->actionClip_by_Rectangle);
    EXPECT_EQ(clip.Messages(), QStringList{kAdd});
    ombrio_test::ExpectRecordsKept(bytes, folder + "dbh_ClipByRectangle.las", {});

    fs::create_directories(folder + "tiles");
    ToolDialogDriver tile;
    tile.Pick("comboBox", 0).Set("WidthLine", "100").Set("HeightLine", "100").Set("textEdit", Q(folder + "tiles/"));
    tile.Answer(QMessageBox::No).RunFromMenu(window.ui->actionTile);
    EXPECT_EQ(tile.Messages(), QStringList{kAdd});
    ombrio_test::ExpectRecordsKept(bytes, folder + "tiles/dbh_0.las", {}, count);
}

// The real LAS 1.3 file with waveform packets, extracted twice: its records stay whole and its
// waveform data packet record follows them, found by the header.
TEST_F(RecordKeepingData, WaveformRecordOfSimple13ThroughTwoExtractions)
{
    OMBRIO_REQUIRE_SAMPLE("edge/simple1_3.las");
    const std::string path = Copy("edge/simple1_3.las");
    const std::string bytes = FileBytes(path);
    const ombrio_test::Stored in = ombrio_test::Parse(bytes);
    // In a LAS 1.3 header the eight bytes at 227 give the file offset of the waveform data packet
    // record, so this takes everything from there to the end of the file.
    const std::string block = bytes.substr(ombrio_test::GetBytes<uint64_t>(bytes, 227));
    // Shows that the sample has nothing between its last point and the waveform record. The
    // comparisons of the outputs' tails below rely on that.
    ASSERT_EQ(in.tail, block);
    const QString kAdd = "Do you want to add results into the project?";

    ToolDialogDriver returns;
    returns.Pick("comboBox", 0).Pick("GetReturnNum", 0).Answer(QMessageBox::No);
    returns.RunFromMenu(window.ui->actionExtract_by_return);
    EXPECT_EQ(returns.Messages(), QStringList{kAdd});
    ToolDialogDriver extract;
    extract.Pick("comboBox", 0).Set("Min", "0").Set("Max", "1000").Answer(QMessageBox::No);
    extract.RunFromMenu(window.ui->actionExtract_by_elevation);
    EXPECT_EQ(extract.Messages(), QStringList{kAdd});

    const std::string folder = dir.path().string() + "/";
    for (const std::string& written : {folder + "simple1_3_ExtractByReturn.las", folder + "simple1_3_ExtractByElevation.las"}) {
        SCOPED_TRACE(written);
        const std::string out = FileBytes(written);
        const ombrio_test::Stored s = ombrio_test::Parse(out);
        EXPECT_EQ(s.tail, block);
        // The output holds fewer or as many points, so the block may start elsewhere than in the
        // input. The header must give its new start, which is the file size less the block.
        EXPECT_EQ(ombrio_test::GetBytes<uint64_t>(out, 227), out.size() - block.size());
        // Bytes 6 and 7 are the global encoding; the value 2 has just bit 1 set, which says that
        // the waveform packets are inside this file.
        EXPECT_EQ(ombrio_test::GetBytes<uint16_t>(out, 6), 2);
        // An extract may drop points, so each written record is looked up among the input's
        // instead of compared by position. An empty output would pass that loop, hence the check
        // that follows.
        std::set<std::string> records(in.records.begin(), in.records.end());
        EXPECT_FALSE(s.records.empty());
        for (const std::string& rec : s.records) EXPECT_TRUE(records.count(rec)) << "a record changed";
        const std::string check = ombrio_test::LasCheck(written);
        EXPECT_NE(check.find("PASS"), std::string::npos) << check;
    }
}

} // namespace
