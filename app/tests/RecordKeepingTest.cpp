// Tools that write points keep every byte of each input record they write, except the field the
// tool changes: generated files of every point format with every field set (classification
// flags, scanner channel, NIR, wave packets, fine scan angles, extra bytes, extended records),
// each tool run from its menu entry.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QDialog>
#include <QDir>
#include <QLineEdit>
#include <QMessageBox>
#include <QTextEdit>

#include <cstring>
#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "ClipByCircleDlg.h"
#include "ClipByPolygon.h"
#include "ClipByRectangleDlg.h"
#include "LasFileContents.h"
#include "LasRecordBytes.h"
#include "LasWaveforms.h"
#include "MainWindow.h"
#include "Merge.h"
#include "PolygonUnionReference.h"
#include "RecordKeepingFixture.h"
#include "ToolDialogDriver.h"
#include "ui_MainWindow.h"

namespace {

using ombrio_test::ExpectRecordsKept;
using ombrio_test::ExpectWaveformsResolve;
using ombrio_test::FileBytes;
using ombrio_test::GetBytes;
using ombrio_test::Parse;
using ombrio_test::PutBytes;
using ombrio_test::Q;
using ombrio_test::RecordLayout;
using ombrio_test::Stored;
using ombrio_test::ToolDialogDriver;
namespace fs = std::filesystem;

// Feeds generated LAS files to the tools through their dialogs and compares the written records
// with the input bytes, allowing differences only under a mask of the bits a tool may change.
// Where several inputs end in one file, the expected bytes come from a conversion written here,
// separate from the tools, and refused runs must leave no output behind. The tests go from single
// inputs of many layouts, through waveform data and a wrong header count, to merges and mixed
// layouts, and end with the dialogs' help text. Files added to the project are picked by their
// index in its list, so each must be written before a dialog picks it.
const QString& kAdd = ombrio_test::kAddResults;
using ombrio_test::ClassMask;

// Where a format's fields lie in its record (0: the format has none), as the LAS formats define them.
size_t GpsAt(int f) { return f >= 6 ? 22 : (f == 1 || f >= 3) ? 20 : 0; }
// Colours follow the fields before them: format 2 has no GPS time, so they start right after the
// 20 core bytes, formats 3 and 5 put the 8 byte time first (20 + 8 = 28), and formats 7, 8 and 10
// start from a longer core (22 + 8 = 30).
size_t RgbAt(int f) { return f == 2 ? 20 : (f == 3 || f == 5) ? 28 : (f == 7 || f == 8 || f == 10) ? 30 : 0; }
// Near infrared comes right after the three 2 byte colours: 30 + 6 = 36.
size_t NirAt(int f) { return f == 8 || f == 10 ? 36 : 0; }
// The wave packet is the last standard field, so its place is the sum of what the format holds
// before it: 20 + 8 = 28 for format 4, 28 + 6 = 34 for 5, 22 + 8 = 30 for 9, and 36 + 2 = 38 for
// 10.
size_t WaveAt(int f) { return f == 4 ? 28 : f == 5 ? 34 : f == 9 ? 30 : f == 10 ? 38 : 0; }

// A record of format `from` as a record of format `to` of `toLength` bytes holds it: every field
// converted (classification flags, scanner channel and the scan angle between the two families
// of formats), zeros where `to` has a field that `from` lacks.
std::string Converted(const std::string& rec, int from, int to, size_t toLength)
{
    // Starting from zeros means that a field the source format lacks needs no code of its own: it
    // is simply not written.
    std::string out(toLength, '\0');
    out.replace(0, 14, rec, 0, 14); // coordinates and intensity
    const auto b14 = uint8_t(rec[14]), b15 = uint8_t(rec[15]);
    unsigned ret, n, dir, edge, cls, flags, psid;
    int fine; // scan angle in 0.006 degree steps
    // Formats 0 to 5 pack the return number and the number of returns into three bits each of byte
    // 14, with scan direction and edge of flight line above them. Byte 15 holds a five bit class
    // under three flag bits.
    if (from <= 5) {
        ret = b14 & 7, n = (b14 >> 3) & 7, dir = (b14 >> 6) & 1, edge = b14 >> 7;
        cls = b15 & 0x1F, flags = b15 >> 5;
        // The older formats store whole degrees in a signed byte. Ten degrees become 10 / 0.006 =
        // 1666.7, rounded to 1667, and 1667 * 0.006 = 10.002 rounds back to 10. Rounding costs at
        // most 0.003 degrees, so whole degrees survive the way there and back.
        fine = int(std::lround(GetBytes<int8_t>(rec, 16) / 0.006));
        psid = GetBytes<uint16_t>(rec, 18);
    } else {
        // Formats from 6 on give the two return fields four bits each and the class a byte of its
        // own. The mask 0x3F takes the four classification flags together with the two scanner
        // channel bits, so both travel in `flags`.
        ret = b14 & 15, n = b14 >> 4, dir = (b15 >> 6) & 1, edge = b15 >> 7;
        cls = uint8_t(rec[16]), flags = b15 & 0x3F;
        fine = GetBytes<int16_t>(rec, 18);
        psid = GetBytes<uint16_t>(rec, 20);
    }
    // User data is at byte 17 in both families, so it needs no case.
    out[17] = rec[17];
    if (to <= 5) {
        // Nothing is masked here: a number of returns above 7, a class above 31 or a flag above
        // the third bit would spill into its neighbours. Callers that narrow from format 6 must
        // bring values that fit, as `narrowable` arranges in the mixed layouts test.
        out[14] = char(ret | n << 3 | dir << 6 | edge << 7);
        out[15] = char(cls | flags << 5);
        out[16] = char(int(std::lround(fine * 0.006)));
        PutBytes<uint16_t>(out, 18, uint16_t(psid));
    } else {
        out[14] = char(ret | n << 4);
        out[15] = char(flags | dir << 6 | edge << 7);
        out[16] = char(cls);
        PutBytes<int16_t>(out, 18, int16_t(fine));
        PutBytes<uint16_t>(out, 20, uint16_t(psid));
    }
    // An offset of 0 stands for a field the format lacks, which cannot clash with a real one
    // because the coordinates start there. Format 1 into 3 copies the time from 20 to 20 and
    // leaves the colours zero; format 1 into 6 moves the time from 20 to 22.
    auto copy = [&](size_t a, size_t b, size_t n) {
        if (a && b) out.replace(b, n, rec, a, n);
    };
    copy(GpsAt(from), GpsAt(to), 8);
    copy(RgbAt(from), RgbAt(to), 6);
    copy(NirAt(from), NirAt(to), 2);
    // A wave packet field is 29 bytes: descriptor index 1, byte offset 8, packet size 4, return
    // point location 4, and three 4 byte floats. It is carried as one piece, so the byte offset
    // inside it stays as it was.
    copy(WaveAt(from), WaveAt(to), 29);
    // Whatever a record holds past its format's standard length is extra bytes. They are carried
    // only when both sides have the same number of them; their descriptions are not compared here,
    // so equal lengths with different meanings would be copied too.
    const size_t extra = rec.size() - size_t(ombrio_test::kStandardRecordLength[from]);
    if (extra == toLength - size_t(ombrio_test::kStandardRecordLength[to]))
        out.replace(toLength - extra, extra, rec, rec.size() - extra, extra);
    return out;
}

// Calls fn on every point record of a LAS file's bytes.
void ForEachRecord(std::string& file, const std::function<void(char*, size_t)>& fn)
{
    // Bytes 96 and 105 of the header give the start of the points and the record length. The
    // length already includes extra bytes, so stepping by it is right for every layout.
    const size_t offset = GetBytes<uint32_t>(file, 96), length = GetBytes<uint16_t>(file, 105);
    // LAS 1.4 counts points in a 64 bit field at 247; earlier versions have only the 32 bit one at
    // 107.
    const uint64_t count = file[25] == 4 ? GetBytes<uint64_t>(file, 247) : GetBytes<uint32_t>(file, 107);
    // The callback gets a pointer straight into the string, so what it writes changes the file's
    // bytes at once. It is not told the record length and must stay within its format; the second
    // argument is the point's number.
    for (uint64_t k = 0; k < count; ++k) fn(&file[offset + k * length], size_t(k));
}

using RecordKeeping = ombrio_test::RecordKeepingFixture;

// Each layout is generated once and put through five tools. The extract, clip and tile read the
// same input and write elsewhere, while the two tools that rewrite their input get a copy each.
TEST_F(RecordKeeping, EveryToolWritesItsInputRecordsWhole)
{
    std::vector<ombrio_test::RecordLayout> layouts;
    // The members in order are minor version, point format, number of extra bytes, extended
    // record, shift to the east and whether the extra bytes are documented. LAS 1.2 is run with
    // formats 0 to 3 and LAS 1.4 with 0 to 10; the rows after that add extra bytes and extended
    // records.
    for (int f = 0; f <= 3; ++f) layouts.push_back({2, f, 0, false});
    for (int f = 0; f <= 10; ++f) layouts.push_back({4, f, 0, false});
    layouts.push_back({4, 6, 0, true});
    layouts.push_back({4, 10, 3, true});
    layouts.push_back({2, 1, 5, false});
    layouts.push_back({4, 6, 28, false});
    layouts.push_back({2, 1, 6, false, 0, false}); // undocumented extra bytes

    for (const ombrio_test::RecordLayout& l : layouts) {
        const std::string name = ombrio_test::LayoutName(l);
        SCOPED_TRACE(name);
        const std::string bytes = ombrio_test::GenerateRecords(l);
        const std::string path = Write(name + "/in.las", bytes);
        const std::string folder = dir.file(name) + "/";
        // The mask given for tools that may not change a bit of any record. The ground filter
        // below gets the class bits instead.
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
            // The expected count is worked out from the raw coordinates, with the scale of 0.01
            // but without the header's offset. The rectangle is therefore written without it too:
            // Left 500003.5 becomes 3.5, and a raw x of 1000 is 10.0, which lies inside. Points on
            // the edge count as inside.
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
            // Tiles of 100 m are larger than the generated 20 m square, so a single tile, number
            // 0, must hold all 1600 points.
            d.Pick("comboBox", IndexOf(path)).Set("WidthLine", "100").Set("HeightLine", "100");
            d.Set("textEdit", Q(folder + "tiles/")).Answer(QMessageBox::No).RunFromMenu(window.ui->actionTile);
            EXPECT_EQ(d.Messages(), QStringList{kAdd});
            ExpectRecordsKept(bytes, folder + "tiles/in_0.las", all, 1600);
        }
        {
            SCOPED_TRACE("outlier removal");
            // This tool rewrites the file it reads, so it gets its own copy and the result is
            // looked for under the same path. How many points it removes is not laid down, so no
            // count is given.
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
            // Class 2 is ground in the LAS classes. Up to format 5 it is in the low five bits of
            // byte 15, beside the flags, and from format 6 on it fills byte 16.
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
    // Flat ground under the square, for the height normalisation.
    AddFlatDem(dir.file("dem.tif"));
    // A 10 m square inside the generated 20 m one, so the polygon clip has points to keep and
    // points to drop.
    const std::string shp = dir.file("square.shp");
    polygon_union::WriteShapes(shp, {{{{500004, 4000004}, {500014, 4000004}, {500014, 4000014}, {500004, 4000014}}}});

    const std::string all;
    // Builds the step that fills a clip dialog and presses its add button. The inner functions
    // hold `fields` by value because they run long after this call has returned and its argument
    // is gone.
    auto region = [](std::vector<std::pair<const char*, const char*>> fields) {
        return [fields](ToolDialogDriver& d) {
            d.Do([fields](QDialog* dlg) {
                for (const auto& f : fields) dlg->findChild<QLineEdit*>(f.first)->setText(f.second);
                dlg->findChild<QAbstractButton*>("AddXYRBtn")->click();
            });
        };
    };
    const std::string z = ombrio_test::ZMask();

    // One layout for each family of formats: LAS 1.3 with format 4 and LAS 1.4 with format 9. The
    // wave packet lies at byte 28 in the first and at byte 30 in the second.
    for (const ombrio_test::WaveformLayout& w : {ombrio_test::WaveformLayout{3, 4}, ombrio_test::WaveformLayout{4, 9}}) {
        const std::string name = "v1" + std::to_string(w.minor) + "_f" + std::to_string(w.format);
        SCOPED_TRACE(name);
        const std::string bytes = ombrio_test::GenerateWaveforms(w);
        const std::string path = Write(name + "/wave.las", bytes);
        const std::string folder = dir.file(name) + "/";
        auto out = [&](const char* suffix) { return folder + "wave_" + suffix + ".las"; };

        // One row per tool, so that all of them go through the same steps and checks below. A new
        // tool that writes points needs only a row here, provided its dialog has the `comboBox`
        // list of inputs.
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
            // Tools that rewrite in place get a file named after the case, such as
            // outlier_removal.las. `path` thus stays as generated for the other rows and for the
            // merges after the loop.
            const std::string input = c.output.empty() ? Write(name + "/" + copy + ".las", bytes) : path;
            ToolDialogDriver d;
            d.Pick("comboBox", IndexOf(input));
            c.fields(d);
            d.Answer(QMessageBox::No).RunFromMenu(c.action);
            // Comparing the whole list also shows that no warning or refusal came up during the
            // run.
            EXPECT_EQ(d.Messages(), QStringList{kAdd});
            const std::string written = c.output.empty() ? input : c.output;
            ExpectRecordsKept(bytes, written, c.changed, c.count);
            // Unchanged records are not enough: the packets they point into must also be found
            // through the output's own header, whose offsets may differ from the input's when
            // points were dropped.
            ExpectWaveformsResolve({bytes}, FileBytes(written));
        }

        // Merge: the first file's waveform data go with its records; a later file's records
        // carry no packets. A later file with waveform data of its own is refused, nothing written.
        ombrio_test::WaveformLayout east = w, other = w;
        // Both later files are moved 20 m east, so they lie beside the first square and not on top
        // of it.
        east.x0 = other.x0 = 20;
        // With no waveform block this file can be merged; `other` keeps its block and serves for
        // the refusal.
        east.block = false;
        const std::string plain = ombrio_test::GenerateWaveforms(east), own = ombrio_test::GenerateWaveforms(other);
        const std::string plainPath = Write(name + "/plain.las", plain), ownPath = Write(name + "/own.las", own);
        ToolDialogDriver merge;
        merge.Pick("comboBox", IndexOf(path)).Pick("comboBox", IndexOf(plainPath)).Set("textEdit", Q(folder + "m.las"));
        merge.Answer(QMessageBox::No).Press("OK").RunFromMenu(window.ui->actionLAS_Merge);
        EXPECT_EQ(merge.Messages(), QStringList{kAdd});
        const std::string merged = FileBytes(folder + "m.las");
        // Merge must write the inputs in the order they were picked: all records of the first
        // file, then all of the second.
        auto expected = ombrio_test::Parse(bytes).records;
        for (const std::string& rec : ombrio_test::Parse(plain).records) expected.push_back(rec);
        // Comparing inside EXPECT_TRUE keeps a mismatch from printing thousands of binary records.
        EXPECT_TRUE(ombrio_test::Parse(merged).records == expected);
        // The bytes after the points must be the first file's alone, with nothing added for the
        // second.
        EXPECT_EQ(ombrio_test::Parse(merged).tail, ombrio_test::Parse(bytes).tail);
        ExpectWaveformsResolve({bytes, plain}, merged);
        const std::string check = ombrio_test::LasCheck(folder + "m.las");
        EXPECT_NE(check.find("PASS"), std::string::npos) << check;

        // No answer is set up for the question about adding results, since the run must end with
        // the refusal and never reach it.
        ToolDialogDriver refused;
        refused.Pick("comboBox", IndexOf(path)).Pick("comboBox", IndexOf(ownPath)).Set("textEdit", Q(folder + "m2.las"));
        refused.Press("OK").RunFromMenu(window.ui->actionLAS_Merge);
        EXPECT_EQ(refused.Messages(),
                  QStringList{Q(ownPath) + " cannot be written into one file with " + Q(path) +
                              ": its records point into waveform data of its own, and the output carries only the "
                              "waveform data of the first file."});
        EXPECT_FALSE(fs::exists(folder + "m2.las"));
        // A refused merge must leave both inputs as they were, as well as write no output.
        EXPECT_EQ(FileBytes(path), bytes);
        EXPECT_EQ(FileBytes(ownPath), own);
    }
}

// A file holding records past its header's count: the in-place tools refuse it untouched, the
// others read the count and say so in the Output log.
TEST_F(RecordKeeping, RecordsPastTheHeadersCountAreRefusedInPlaceAndNotedElsewhere)
{
    std::string bytes = ombrio_test::GenerateRecords({2, 1});
    // LAS 1.2 has its point count in the four bytes at 107. Lowering it to 1000 leaves 600 records
    // in the file that the header does not mention.
    ombrio_test::PutBytes<uint32_t>(bytes, 107, 1000); // of 1600 records
    const std::string path = Write("long.las", bytes);
    const QString note = Q(path) + " holds 1600 point records, but its header counts 1000: the first 1000 are read.";

    const std::pair<const char*, QAction*> inPlace[] = {{"outlier removal", window.ui->actionExcluding_the_error_point},
                                                        {"ground filter", window.ui->actionFilter}};
    for (const auto& [name, action] : inPlace) {
        SCOPED_TRACE(name);
        window.OutputLog()->clear();
        ToolDialogDriver d;
        // The refusal must be the only message, so no answer to the question about results is
        // prepared. Rewriting from the counted points alone would lose the 600 others.
        d.Pick("comboBox", IndexOf(path)).RunFromMenu(action);
        EXPECT_EQ(d.Messages(), QStringList{"These files cannot be rewritten without losing data:\n" + Q(path) +
                                            ": it holds 1600 point records, but its header counts 1000"});
        EXPECT_EQ(FileBytes(path), bytes);
        // The log note says that the first 1000 points are read, which is untrue of a refused run,
        // so it must not appear.
        EXPECT_FALSE(window.OutputLog()->toPlainText().contains(note));
    }

    // The log is emptied before each run so that the count of notes belongs to that run alone.
    window.OutputLog()->clear();
    ToolDialogDriver extract;
    extract.Pick("comboBox", IndexOf(path)).Set("Min", "0").Set("Max", "1000").Answer(QMessageBox::No);
    extract.RunFromMenu(window.ui->actionExtract_by_elevation);
    EXPECT_EQ(extract.Messages(), QStringList{kAdd});
    // Exactly one note is wanted: none would hide the points left out, and a repeated one would
    // show that the tool reports on each reading of the file.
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
    // After two refusals and two runs that write elsewhere, the long file must still hold all its
    // bytes, the 600 uncounted records included.
    EXPECT_EQ(FileBytes(path), bytes);
}

// Merge of inputs of one format and scale: the records of each input, in order, byte for byte.
// Height normalisation: the records with only their z re-encoded at the input's scale.
TEST_F(RecordKeeping, MergeCopiesRecordsAndNormalisationChangesOnlyZ)
{
    // Two squares side by side with the same layout and scale, so merging them calls for no
    // conversion and the records can be compared as they are.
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

    AddFlatDem(dir.file("dem.tif"));
    // The flat DEM is the only raster in the project, so it is the first entry of the dialog's
    // list in both rounds.
    const int demIndex = 0;
    // Documented extra bytes and an extended record; undocumented extra bytes.
    for (const ombrio_test::RecordLayout& layout :
         {ombrio_test::RecordLayout{4, 10, 3, true}, ombrio_test::RecordLayout{2, 1, 6, false, 0, false}}) {
        const std::string name = ombrio_test::LayoutName(layout);
        SCOPED_TRACE(name);
        const std::string bytes = ombrio_test::GenerateRecords(layout);
        const std::string path = Write(name + "_plot.las", bytes);
        ToolDialogDriver normalise;
        normalise.Pick("comboBox", IndexOf(path)).Pick("textEdit", demIndex).Answer(QMessageBox::No);
        normalise.RunFromMenu(window.ui->actionNormalization);
        EXPECT_EQ(normalise.Messages(), QStringList{kAdd});
        const std::string out = dir.file(name + "_plot_Normalization.las");
        ExpectRecordsKept(bytes, out, ombrio_test::ZMask(), 1600);
        const auto before = Parse(bytes).records, after = Parse(FileBytes(out)).records;
        ASSERT_EQ(after.size(), before.size());
        // The mask lets z take any value, so the value itself is checked here. The ground is at 90
        // m and z is stored in steps of 0.01 m, so each raw z must fall by 9000: 9550 would become
        // 550.
        for (size_t i = 0; i < before.size(); ++i)
            ASSERT_EQ(GetBytes<int32_t>(after[i], 8), GetBytes<int32_t>(before[i], 8) - 9000) << "point " << i;
    }
}

// Pairs of inputs of different layouts through every tool that reads several inputs, each run
// from its menu. Merge and the three clips write one file under the first input's header: the
// second input's records come out converted field by field, or the run is refused before
// anything is written, naming the file and what would be lost. The extracts write a file per
// input, which holds its input's records byte for byte.
TEST_F(RecordKeeping, MixedLayoutsAreCarriedWholeOrRefusedBeforeWriting)
{
    const RecordLayout undocumented{2, 1, 6, false, 0, false};
    // Format 6 records with values format 1 can hold: classes up to 31, no overlap or scanner
    // channel, up to 7 returns, scan angles of whole degrees.
    const auto narrowable = [](char* rec, size_t k) {
        // Return numbers run from 1 to 3 and numbers of returns from 3 to 7, so a return number is
        // never above its total and both fit in three bits. Point 4 gets return 2 of 7, which is
        // 0x72.
        rec[14] = char((1 + k % 3) | (3 + k % 5) << 4);
        // The mask 0xC7 clears the overlap flag (bit 3) and the scanner channel (bits 4 and 5). It
        // keeps the three flags that format 1 also has, and the direction and edge bits.
        rec[15] = char(uint8_t(rec[15]) & 0xC7);
        rec[16] = char(k % 32);
        // 500 steps of 0.006 degrees are exactly 3 degrees, so the angles run from -90 to 90 in
        // whole degrees. Point 31 gets 1 * 500, which is 3 degrees.
        const int16_t angle = int16_t((int(k % 61) - 30) * 500);
        std::memcpy(rec + 18, &angle, 2);
    };
    // All three classes need more than five bits. Cut down to format 1 they would silently turn
    // into others: 200 into 8, 64 into 0 and 129 into 1.
    const auto wideClasses = [](char* rec, size_t k) {
        const uint8_t classes[] = {200, 64, 129};
        rec[16] = char(classes[k % 3]);
    };
    // Moves the x offset at 155 along with the largest and smallest x at 179 and 187, so the
    // header still agrees with its points. Half of the 0.01 step puts every x midway between two
    // positions of the first file's grid.
    const auto halfStepOff = [](std::string& file) {
        for (size_t at : {155, 179, 187}) PutBytes<double>(file, at, GetBytes<double>(file, at) + 0.005);
    };
    const QString formatOf = ", which point format %1 of the first file cannot hold.";
    // The first layout decides the output's format. The patches apply to the second file only, and
    // `reason` is the end of the message expected from every joint tool.
    struct Case {
        const char* name;
        RecordLayout first, second;
        // The row with fine scan angles runs `narrowable` and then adds one to byte 18, so 500
        // becomes 501, or 3.006 degrees. Multiples of 500 have a low byte divisible by 4, so the
        // addition never carries into the high byte.
        std::function<void(char*, size_t)> patchRecords;
        std::function<void(std::string&)> patchHeader;
        QString reason; // empty: carried
    } cases[] = {
        {"same layout", {4, 6}, {4, 6, 0, false, 20}, {}, {}, {}},
        {"same undocumented extra bytes", undocumented, {2, 1, 6, false, 20, false}, {}, {}, {}},
        {"1 into 3", {2, 3}, {2, 1, 0, false, 20}, {}, {}, {}},
        {"1 into 6", {4, 6}, {2, 1, 0, false, 20}, {}, {}, {}},
        {"6 into 7", {4, 7}, {4, 6, 0, false, 20}, {}, {}, {}},
        {"4 into 5", {4, 5}, {4, 4, 0, false, 20}, {}, {}, {}},
        {"6 into 1 within its values", {2, 1}, {4, 6, 0, false, 20}, narrowable, {}, {}},
        {"6 with extra bytes into 6", {4, 6}, {4, 6, 3, false, 20}, {}, {},
         "it has 3 extra bytes per record in another layout" + formatOf.arg(6)},
        {"undocumented extra bytes into 1", {2, 1}, {2, 1, 6, false, 20, false}, {}, {},
         "it has 6 extra bytes per record in another layout" + formatOf.arg(1)},
        {"8 into 7", {4, 7}, {4, 8, 0, false, 20}, {}, {}, "it has near-infrared values" + formatOf.arg(7)},
        {"3 into 1", {2, 1}, {2, 3, 0, false, 20}, {}, {}, "it has RGB colours" + formatOf.arg(1)},
        {"1 into 0", {2, 0}, {2, 1, 0, false, 20}, {}, {}, "it has GPS times" + formatOf.arg(0)},
        {"classes 200, 64 and 129 into 1", {2, 1}, {4, 6, 0, false, 20}, wideClasses, {},
         "it has classes above 31" + formatOf.arg(1)},
        {"6 into 1 with fine scan angles", {2, 1}, {4, 6, 0, false, 20},
         [&](char* rec, size_t k) { narrowable(rec, k), rec[18] = char(rec[18] + 1); }, {},
         "it has scan angles finer than whole degrees" + formatOf.arg(1)},
        {"an offset half a step off", {2, 1}, {2, 1, 0, false, 20}, {}, halfStepOff,
         "its coordinates lie off the grid of the first file's scale and offset, and would move."},
    };
    const std::string shp = dir.file("cover.shp");
    polygon_union::WriteShapes(shp, {{{{499990, 3999990}, {500050, 3999990}, {500050, 4000030}, {499990, 4000030}}}});
    // The tools that write several inputs into one file: the region each clip takes covers both.
    const QString clipped = "clipped with the first file";
    // Tools that must agree on what they carry and what they refuse. `done` is the wording each
    // uses in its refusal, and `setUp` fills in the region where the dialog needs one.
    const struct {
        const char* name;
        QAction* action;
        QString done;
        std::function<void(QDialog*)> setUp;
    } joint[] = {
        {"merge", window.ui->actionLAS_Merge, "merged", {}},
        {"clip by rectangle", window.ui->actionClip_by_Rectangle, clipped,
         [](QDialog* dlg) {
             const std::pair<const char*, const char*> fields[] = {
                 {"Top", "4000030"}, {"Bottom", "3999990"}, {"Left", "499990"}, {"Right", "500050"}};
             for (const auto& f : fields) dlg->findChild<QLineEdit*>(f.first)->setText(f.second);
             dlg->findChild<QAbstractButton*>("AddXYRBtn")->click();
         }},
        {"clip by circle", window.ui->actionClip_by_Circle, clipped,
         [](QDialog* dlg) {
             // The two squares together span 40 by 20 m around this centre, so their corners are
             // about 22.4 m away, well within the radius of 40.
             const std::pair<const char*, const char*> fields[] = {
                 {"lineEdit", "500020"}, {"lineEdit_2", "4000010"}, {"lineEdit_3", "40"}};
             for (const auto& f : fields) dlg->findChild<QLineEdit*>(f.first)->setText(f.second);
             dlg->findChild<QAbstractButton*>("AddXYRBtn")->click();
         }},
        {"clip by polygon", window.ui->actionClip_by_Polygon, clipped,
         [&shp](QDialog* dlg) { static_cast<ClipByPolygon*>(dlg)->ShapefilePath = Q(shp); }},
    };
    std::vector<std::pair<std::string, std::string>> inputs; // every file of the table once: path, bytes
    std::vector<std::string> written;                         // for one run of the independent checker
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The number gives each case its own folder and also goes into the file names. The
        // extracts later write all inputs into one folder by file name, so a0 and a1 must differ
        // or their outputs would overwrite each other.
        const std::string tag = std::to_string(n++), folder = "case" + tag + "/";
        const std::string first = ombrio_test::GenerateRecords(c.first);
        std::string second = ombrio_test::GenerateRecords(c.second);
        // Both patches must come before the file is written, since the expected records are parsed
        // from the same patched bytes.
        if (c.patchRecords) ForEachRecord(second, c.patchRecords);
        if (c.patchHeader) c.patchHeader(second);
        const std::string pathA = Write(folder + "a" + tag + ".las", first),
                          pathB = Write(folder + "b" + tag + ".las", second);
        // Many cases share a first file. Inputs are compared by content, so the extracts below
        // handle each distinct file once.
        for (const std::pair<std::string, std::string>& file : {std::pair{pathA, first}, std::pair{pathB, second}})
            if (std::none_of(inputs.begin(), inputs.end(), [&](const auto& in) { return in.second == file.second; }))
                inputs.push_back(file);
        const Stored a = Parse(first), b = Parse(second);
        // What each output record must be, by its x and y.
        std::map<std::string, std::string> expected;
        for (const std::string& rec : a.records) {
            // Tests the conversion itself first: taking a record to its own format must give it
            // back unchanged. Otherwise a mistake in the helper would look like one in a tool.
            ASSERT_EQ(Converted(rec, a.format, a.format, a.length), rec) << "the conversion keeps a record as it is";
            expected[rec.substr(0, 8)] = rec;
        }
        for (const std::string& rec : b.records) expected[rec.substr(0, 8)] = Converted(rec, b.format, a.format, a.length);
        // The map is keyed by the eight bytes of raw x and y, and two points with the same
        // position would fall into one entry. This stops the test if that happens, because a lost
        // record could then go unnoticed.
        ASSERT_EQ(expected.size(), a.records.size() + b.records.size());

        const QString bName = QDir::toNativeSeparators(Q(pathB));
        // Holds the two outcomes allowed for a joint run. A refused run returns before its path
        // joins `written`, so the checker at the end is given only files that should exist.
        auto expectOutput = [&](ToolDialogDriver& d, const std::string& out, const QString& done) {
            if (!c.reason.isEmpty()) {
                EXPECT_EQ(d.Messages(), QStringList{bName + " cannot be " + done + ": " + c.reason});
                EXPECT_FALSE(fs::exists(out)) << "refused before anything is written";
                return;
            }
            EXPECT_EQ(d.Messages(), QStringList{kAdd});
            const Stored got = Parse(FileBytes(out));
            EXPECT_EQ(got.format, a.format);
            EXPECT_EQ(got.length, a.length);
            // The output stands under the first file's header, so its variable length records must
            // be the first file's, whatever the second one holds.
            EXPECT_EQ(got.vlrs, a.vlrs);
            EXPECT_EQ(got.records.size(), expected.size());
            int wrong = 0;
            // Stops after three differing records, enough to show the pattern without one failure
            // for each of thousands of points. Records are looked up by position, so their order
            // in the output is left open.
            for (size_t i = 0; i < got.records.size() && wrong < 3; ++i) {
                const auto it = expected.find(got.records[i].substr(0, 8));
                ASSERT_NE(it, expected.end()) << "written point " << i << " is no input record's";
                if (got.records[i] != it->second) {
                    ++wrong;
                    // Finds the first differing byte, which together with the field offsets at the
                    // top tells which field went wrong.
                    size_t at = 0;
                    while (got.records[i][at] == it->second[at]) ++at;
                    ADD_FAILURE() << "written point " << i << " differs from byte " << at;
                }
            }
            written.push_back(out);
        };
        for (const auto& j : joint) {
            SCOPED_TRACE(j.name);
            std::string file = j.name;
            std::replace(file.begin(), file.end(), ' ', '_');
            const std::string out = dir.file(folder + file + ".las");
            ToolDialogDriver d;
            d.Pick("comboBox", IndexOf(pathA)).Pick("comboBox", IndexOf(pathB));
            // Merge needs no region and has an empty function here, which must not be handed on to
            // be called.
            if (j.setUp) d.Do(j.setUp);
            d.Set("textEdit", Q(out)).Answer(QMessageBox::No).RunFromMenu(j.action);
            expectOutput(d, out, j.done);
        }
    }

    // The extracts write each input's points under its own header: one run of each over every
    // file of the table at once.
    std::vector<std::string> paths;
    for (const auto& input : inputs) paths.push_back(input.first);
    for (const Extract& e : Extracts()) {
        SCOPED_TRACE(e.suffix);
        const std::string out = dir.file(std::string("extracts") + e.suffix + "/");
        RunExtract(e, paths, out);
        for (const auto& input : inputs) {
            const std::string output = out + fs::path(input.first).stem().string() + e.suffix + ".las";
            SCOPED_TRACE(output);
            // The classes picked (0 to 3) may be none of an input's.
            const Stored in = Parse(input.second);
            // Only the extract by class can come up empty: a file whose classes are 200, 64 and
            // 129 has none of those picked, and then no output must appear. For the other extracts
            // this is true without looking at the records.
            const bool picks = e.action != window.ui->actionExtract_by_Class ||
                               std::any_of(in.records.begin(), in.records.end(), [&](const std::string& rec) {
                                   return (in.format <= 5 ? uint8_t(rec[15]) & 0x1F : uint8_t(rec[16])) <= 3;
                               });
            ASSERT_EQ(fs::exists(output), picks);
            if (!picks) continue;
            ExpectRecordsKept(input.second, output, "", 0, false);
            written.push_back(output);
        }
    }
    std::string all;
    // The paths are joined with spaces into one argument, which is why the outputs' names are
    // built with underscores in place of the spaces in the tools' names.
    for (const std::string& w : written) all += w + " ";
    const std::string check = ombrio_test::LasCheck(all);
    size_t passed = 0;
    // One pass line is expected per file, so comparing the totals catches a file that failed as
    // well as one that the checker did not report on.
    for (size_t at = check.find("result: PASS"); at != std::string::npos; at = check.find("result: PASS", at + 1)) ++passed;
    EXPECT_EQ(passed, written.size()) << check;
}

// The dialogs that write several inputs into one file say on their help page what they refuse.
TEST_F(RecordKeeping, MergeAndClipHelpPagesSayWhatIsRefused)
{
    // The dialogs are only constructed, not run: the help text is part of their widgets from the
    // start.
    Merge merge;
    ClipByRectangleDlg rectangle;
    ClipByCircleDlg circle;
    ClipByPolygon polygon;
    // The list's type is spelled out because the four pointers are of different classes and would
    // not deduce to a common one.
    for (QDialog* d : std::initializer_list<QDialog*>{&merge, &rectangle, &circle, &polygon}) {
        SCOPED_TRACE(d->metaObject()->className());
        const QString help = d->findChild<QTextEdit*>("plainTextEdit")->toPlainText();
        // These phrases follow the refusals tested above, such as RGB colours and classes above
        // 31. They are matched literally, so rewording a help page means changing this list too.
        for (const char* said : {"point format, scale and offset of the first file", "refused before anything is written",
                                 "RGB colours", "classes above 31", "off the first file's grid"})
            EXPECT_TRUE(help.contains(said)) << said;
    }
}

} // namespace
