// A real file with extra bytes per record keeps them, with their description, through the tools
// that write new LAS files, each run from its menu entry.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QDialog>
#include <QLineEdit>
#include <QMessageBox>

#include <filesystem>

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

class RecordKeepingData : public ombrio_test::ProjectFixture {};

TEST_F(RecordKeepingData, ExtraBytesOfDbhThroughExtractionClipAndTiles)
{
    OMBRIO_REQUIRE_SAMPLE("formats/dbh.las");
    const std::string path = Copy("formats/dbh.las");
    const std::string bytes = FileBytes(path);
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

} // namespace
