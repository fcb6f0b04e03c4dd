// Records whose wave packets point into waveform data kept beside their file (`<base>.wdp`): a
// tool writing a new file would leave them pointing at waveform data that is not there, or into
// another input's, so it refuses before writing, naming the file and why.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QDialog>
#include <QLineEdit>
#include <QMessageBox>

#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "ClipByPolygon.h"
#include "GeneratedLasProject.h"
#include "LasFileContents.h"
#include "LasWaveforms.h"
#include "MainWindow.h"
#include "PolygonUnionReference.h"
#include "ProjectFixture.h"
#include "ToolDialogDriver.h"
#include "ui_MainWindow.h"

namespace {

using ombrio_test::FileBytes;
using ombrio_test::GetBytes;
using ombrio_test::PutBytes;
using ombrio_test::Q;
using ombrio_test::ToolDialogDriver;
using ombrio_test::WaveformLayout;
namespace fs = std::filesystem;

// GenerateWaveforms' file with its waveform data moved to a file of their own: the global
// encoding says external, the header's start field is 0, the records point as before.
struct External {
    std::string las, wdp;
};
External MakeExternal(WaveformLayout w)
{
    // Forced on, because without the block there would be no waveform data to move out.
    w.block = true;
    const std::string internal = ombrio_test::GenerateWaveforms(w);
    const std::string tail = ombrio_test::Parse(internal).tail;
    // The tail is moved whole, so offsets that the records count from its start still meet the
    // same packets in the separate file.
    External e{internal.substr(0, internal.size() - tail.size()), tail};
    // In the global encoding the value 2 marks internal waveform data and 4 external. The two
    // exclude each other, so one is cleared as the other is set: 0x13 becomes 0x15.
    PutBytes<uint16_t>(e.las, 6, uint16_t((GetBytes<uint16_t>(e.las, 6) & ~2) | 4));
    PutBytes<uint64_t>(e.las, 227, 0);
    // A 1.4 header also holds the start (offset 235) and number (offset 243) of the extended
    // records, which left with the tail. A 1.3 header ends at byte 235, so the same writes there
    // would overwrite what follows it.
    if (w.minor == 4) {
        PutBytes<uint64_t>(e.las, 235, 0);
        PutBytes<uint32_t>(e.las, 243, 0);
    }
    return e;
}

std::set<std::string> FolderFiles(const std::string& folder)
{
    // Holds names only and does not enter subfolders; the test compares file contents separately.
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename().string());
    return names;
}

using WaveformInputs = ombrio_test::GeneratedLasProject;
using ombrio_test::RegionFields;

TEST_F(WaveformInputs, ExternalWaveformsAreRefusedByEveryToolThatWritesANewFile_MendedFault)
{
    const std::string shp = dir.file("square.shp");
    polygon_union::WriteShapes(shp, {{{{500004, 4000004}, {500034, 4000004}, {500034, 4000014}, {500004, 4000014}}}});

    // LAS 1.3 with point format 4 and LAS 1.4 with format 9, so both paths through MakeExternal
    // are taken. Each layout has its own folder, which keeps one pass out of the other's listing.
    for (const WaveformLayout w : {WaveformLayout{3, 4}, WaveformLayout{4, 9}}) {
        const std::string name = "v1" + std::to_string(w.minor) + "_f" + std::to_string(w.format);
        SCOPED_TRACE(name);
        const std::string folder = dir.file(name) + "/";
        WaveformLayout east = w;
        east.x0 = 20;
        const External ext = MakeExternal(east);
        WaveformLayout bare = w;
        bare.block = false;
        const std::string internal = ombrio_test::GenerateWaveforms(w), plain = ombrio_test::GenerateWaveforms(bare);
        const std::string inPath = Write(name + "/internal.las", internal), plainPath = Write(name + "/plain.las", plain);
        const std::string extPath = Write(name + "/ext.las", ext.las);
        Write(name + "/ext.wdp", ext.wdp, false);
        // One text serves all the cases: whichever tool runs and wherever ext.las stands among the
        // inputs, that file is the one named.
        const QString refusal = Q(extPath) + " cannot be written into a new file: its records point into waveform data in " +
                                Q(folder + "ext.wdp") + ", which the output would not find.";
        // Taken once the four input files exist, so that anything beyond them was written by a
        // tool.
        const std::set<std::string> before = FolderFiles(folder);

        struct Case {
            const char* name;
            QAction* action;
            std::vector<std::string> inputs;
            std::function<void(ToolDialogDriver&)> fields;
        };
        const Ui::MainWindow& ui = *window.ui;
        auto merge = [&](ToolDialogDriver& d) { d.Set("textEdit", Q(folder + "m.las")).Press("OK"); };
        const auto circle = RegionFields({{"lineEdit", "500025"}, {"lineEdit_2", "4000010"}, {"lineEdit_3", "20"}});
        // Where there are two inputs the external one comes second, after a file that raises no
        // objection, so a tool that looked at its first input alone would fail here. The tile case
        // writes into the folder of the inputs themselves.
        const std::vector<Case> cases = {
            {"extract alone", ui.actionExtract_by_elevation, {extPath},
             [](ToolDialogDriver& d) { d.Set("Min", "0").Set("Max", "1000"); }},
            {"tile alone", ui.actionTile, {extPath},
             [&](ToolDialogDriver& d) { d.Set("WidthLine", "100").Set("HeightLine", "100").Set("textEdit", Q(folder)); }},
            {"merge after internal waveform data", ui.actionLAS_Merge, {inPath, extPath}, merge},
            {"merge after a file without waveform data", ui.actionLAS_Merge, {plainPath, extPath}, merge},
            {"circle clip after internal waveform data", ui.actionClip_by_Circle, {inPath, extPath}, circle},
            {"rectangle clip after internal waveform data", ui.actionClip_by_Rectangle, {inPath, extPath},
             RegionFields({{"Top", "4000015"}, {"Bottom", "4000005"}, {"Left", "500005"}, {"Right", "500035"}})},
            {"polygon clip after internal waveform data", ui.actionClip_by_Polygon, {inPath, extPath},
             [&](ToolDialogDriver& d) { d.Do([&](QDialog* dlg) { static_cast<ClipByPolygon*>(dlg)->ShapefilePath = Q(shp); }); }},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            ToolDialogDriver d;
            // Picked in the order listed, which is what puts ext.las behind the other input.
            for (const std::string& in : c.inputs) d.Pick("comboBox", IndexOf(in));
            c.fields(d);
            d.RunFromMenu(c.action);
            // The whole list is compared, so the refusal has to be the only message, with no offer
            // to add results after it.
            EXPECT_EQ(d.Messages(), QStringList{refusal});
            EXPECT_EQ(FolderFiles(folder), before) << "nothing written";
            // The listing shows names alone; an input overwritten in place would only be seen in
            // its bytes.
            EXPECT_EQ(FileBytes(extPath), ext.las);
            EXPECT_EQ(FileBytes(folder + "ext.wdp"), ext.wdp);
            EXPECT_EQ(FileBytes(inPath), internal);
        }
    }
}

} // namespace
