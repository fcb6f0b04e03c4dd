// The hill shade driver and dialog: shades against Horn's formula computed here, what the
// output keeps of the DEM, no data, failures; the dialog's launch state, warnings, picker and
// run, and the guards of its output.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QFileInfo>
#include <QLineEdit>
#include <QPushButton>
#include <QTextBrowser>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>

#include "EpsgWkt.h"
#include "FileSizeLimit.h"
#include "HillShade.h"
#include "HillShadeParams.h"
#include "LastDirectory.h"
#include "MainWindow.h"
#include "ModalResponder.h"
#include "RasterFixture.h"
#include "RecordingProgress.h"
#include "TestData.h"
#include "ToolDialogDriver.h"
#include "ui_HillShade.h"
#include "ui_MainWindow.h"

namespace {

namespace fs = std::filesystem;
using ombrio_test::ModalResponder;
using raster_fixture::Grid;
using raster_fixture::Raster;

// The fixtures and drivers hand over std::string while Qt's widgets take and return QString, so
// paths and messages pass through here before they are compared.
QString Q(const std::string& s) { return QString::fromStdString(s); }

// A rough terrain: a slope, a ridge and a bowl, so every aspect occurs.
double Terrain(int c, int r) { return 800 + 1.5 * c - 0.7 * r + 6 * std::sin(0.9 * c) * std::cos(0.6 * r) + 0.3 * c * r; }

// Horn's hill shade of the window around (c, r), computed directly from slope and aspect.
double HornShade(const Raster& dem, int c, int r, double z, double azimuth, double altitude, int band = 1)
{
    // The offsets reach one cell out on each side, so (c, r) must be an inner cell; callers skip
    // the frame before they ask for a shade.
    auto s = [&](int dc, int dr) { return dem.at(c + dc, r + dr, band); };
    // The letters run row by row from the north-west corner. The north-east sample is cc because c
    // is already the column, and the centre is left out since Horn's gradient does not use it.
    const double a = s(-1, -1), b = s(0, -1), cc = s(1, -1), d = s(-1, 0), f = s(1, 0), g = s(-1, 1), h = s(0, 1),
                 i = s(1, 1);
    // West column minus east column, the middle row weighted twice: x is positive where the ground
    // falls to the east. The weights add up to 4 and the columns lie two cells apart, hence the 8
    // times the cell width.
    const double x = z * ((a + 2 * d + g) - (cc + 2 * f + i)) / (8 * dem.gt[1]);
    // gt[5] is negative on a north-up grid, so south minus north over it comes out positive where
    // the ground rises to the north.
    const double y = z * ((g + 2 * h + i) - (a + 2 * b + cc)) / (8 * dem.gt[5]);
    // The aspect counts clockwise from east: ground falling to the east has y = 0 and aspect 0,
    // ground falling to the north has x = 0 and aspect -90 degrees. On flat ground both are 0,
    // atan2 gives 0, and the zero sine of the slope drops the aspect anyway.
    const double slope = std::atan(std::sqrt(x * x + y * y)), aspect = std::atan2(y, x);
    const double alt = altitude * M_PI / 180, az = azimuth * M_PI / 180;
    // The azimuth counts clockwise from north, so taking off 90 degrees puts it on the aspect's
    // scale: light from the east (90) on a slope falling to the east gives cos 0 = 1, the full
    // light.
    const double cang = std::sin(alt) * std::cos(slope) + std::cos(alt) * std::sin(slope) * std::cos(az - M_PI / 2 - aspect);
    // Shades run from 1 to 255, with 1 for cells turned away from the light, which leaves 0 free
    // for no data. Flat ground under a sun at 45 degrees gives 1 + 254 * 0.7071 = 180.6.
    return cang <= 0 ? 1 : 1 + 254 * cang;
}

// Cells of the outer ring lack part of their 3 x 3 window, so the driver gives them no shade. On a
// 9 x 7 raster that is 28 of 63 cells.
bool OnFrame(const Raster& r, int c, int row) { return c == 0 || row == 0 || c == r.width - 1 || row == r.height - 1; }

// The callback gets band, column and row, with bands counted from 1. A failed write is recorded
// but does not stop the test, and the path comes back either way.
std::string WriteDem(const ombrio_test::TempDir& dir, const std::string& name, Grid g,
                     const std::function<double(int, int, int)>& value)
{
    const std::string path = dir.file(name);
    EXPECT_TRUE(raster_fixture::Write(path, g, value)) << path;
    return path;
}

// Sets size, sample type and projection only; bands, geotransform and no data keep the defaults of
// Grid, and tests that need others change the returned copy before writing.
Grid TerrainGrid(int w, int h, GDALDataType type = GDT_Float32)
{
    Grid g;
    g.width = w;
    g.height = h;
    g.type = type;
    g.wkt = ombrio_test::EpsgWkt(32611);
    return g;
}

// GoogleTest builds a new fixture for each test, so each one starts with its own folder and three
// freshly written DEMs, and outputs of one test cannot meet those of another.
class HillShadeTool : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The order matters: tests pick DEMs by index, 0 for north, 1 for south, 2 for east. The
        // first has two dots in its name to show where the default output name is cut:
        // north.dem.tif gives north_HillShade.tif.
        for (const char* name : {"north.dem.tif", "south.tif", "east.tif"})
            project << Q(WriteDem(dir, name, TerrainGrid(6, 5), [](int, int c, int r) { return Terrain(c, r); }));
    }
    // The project's files must be set before InitComboBox, which fills the combo from them. The
    // dialog is not shown or executed here, so tests click its buttons directly and read its state
    // afterwards.
    std::unique_ptr<HillShade> Launched(const QStringList& rasters)
    {
        auto d = std::make_unique<HillShade>(nullptr);
        d->projectFiles = rasters;
        d->InitComboBox();
        return d;
    }
    QString Path(const std::string& name) const { return Q(dir.file(name)); }

    ombrio_test::TempDir dir;
    QStringList project;
};

// The four lights write to the same path, so each run also has to replace the raster of the run
// before, and gdalinfo at the end looks at the last one.
TEST_F(HillShadeTool, DriverShadesByHornAndKeepsTheDemsGrid)
{
    const std::string dem = WriteDem(dir, "dem.tif", TerrainGrid(9, 7), [](int, int c, int r) { return Terrain(c, r); });
    const Raster in = raster_fixture::Read(dem);
    struct Light {
        // At altitude 90 the cosine of the altitude is 0, so the azimuth drops out and the slope
        // alone decides the shade; the other lights tell a wrong azimuth or terrain scale apart.
        float z, az, alt;
    } lights[] = {{1, 315, 45}, {2.5f, 100, 30}, {1, 0, 90}, {4, 200, 10}};
    for (const Light& l : lights) {
        SCOPED_TRACE("z " + std::to_string(l.z) + " azimuth " + std::to_string(l.az) + " altitude " + std::to_string(l.alt));
        HillShadeParams p;
        p.zFactor = l.z;
        p.azimuth = l.az;
        p.altitude = l.alt;
        const std::string out = dir.file("shade.tif");
        ombrio_test::RecordingProgress progress;
        // Leftovers as from an earlier job: the driver must reset them to 0, 100 and 1, which
        // would not show if they started at those values.
        progress.Position = 0.7;
        progress.StepTotal = 3;
        progress.PartCount = 4;
        ASSERT_TRUE(p.CreateHillShade(dem.c_str(), out.c_str(), GDT_Unknown, "GTiff", &progress));
        // Compared byte for byte, so a change to the driver's wording has to be made here too.
        EXPECT_EQ(progress.messages, (std::vector<std::string>{"HillShade DEM Creating ...", "acheive\xEF\xBC\x81"}));
        EXPECT_EQ(progress.Position, 0.0);
        EXPECT_EQ(progress.StepTotal, 100.0);
        EXPECT_EQ(progress.PartCount, 1);
        EXPECT_EQ(progress.steps, 0) << "the band pass reports no steps";

        const Raster shade = raster_fixture::Read(out);
        ASSERT_TRUE(shade.ok);
        for (int r = 0; r < shade.height; ++r)
            for (int c = 0; c < shade.width; ++c) {
                // The frame must be exactly 0. Inner cells get a tolerance of 0.01, as the driver
                // stores Float32 while the expected shade is computed in double.
                if (OnFrame(shade, c, r))
                    EXPECT_EQ(shade.at(c, r), 0) << c << "," << r;
                else
                    EXPECT_NEAR(shade.at(c, r), HornShade(in, c, r, l.z, l.az, l.alt), 1e-2) << c << "," << r;
            }
    }

    // What gdalinfo reports of the output: the DEM's size, type, georeferencing, and no data 0.
    const std::string info = ombrio_test::Compact(ombrio_test::RunCommand("gdalinfo -json '" + dir.file("shade.tif") + "'"));
    // An empty answer means that the tool could not be run, which would otherwise show up as a row
    // of misleading mismatches below.
    ASSERT_FALSE(info.empty()) << "gdalinfo did not run";
    EXPECT_NE(info.find("\"size\":[9,7]"), std::string::npos) << info.substr(0, 400);
    EXPECT_NE(info.find("\"type\":\"Float32\""), std::string::npos);
    // Corner at 500000, 5200000 and cells of 2 by 2, with the negative row step of a north-up
    // grid: the output lies exactly on the DEM.
    EXPECT_NE(info.find("\"geoTransform\":[500000.0,2.0,0.0,5200000.0,0.0,-2.0]"), std::string::npos);
    // The frame holds 0 and shades start at 1, so declaring 0 as no data hides the frame and no
    // shaded cell.
    EXPECT_NE(info.find("\"noDataValue\":0.0"), std::string::npos);
    // The text has been compacted, so the projection's name is searched without its spaces.
    EXPECT_NE(info.find("WGS84/UTMzone11N"), std::string::npos);
}

TEST_F(HillShadeTool, DriverCases)
{
    // The shade of level ground at the default altitude of 45 degrees, where only the sine of the
    // altitude is left of the formula.
    const float flat = 1.0f + 254.0f * std::sin(static_cast<float>(45 * M_PI / 180));

    // A terrain scale of 0 lights every inner cell alike.
    {
        const std::string dem = WriteDem(dir, "scale0.tif", TerrainGrid(6, 5), [](int, int c, int r) { return Terrain(c, r); });
        HillShadeParams p;
        // Scaling the heights by 0 makes both gradients 0, so the terrain's shape must vanish from
        // the result.
        p.zFactor = 0;
        ASSERT_TRUE(p.CreateHillShade(dem.c_str(), dir.file("scale0_out.tif").c_str(), GDT_Unknown, "GTiff", nullptr));
        const Raster s = raster_fixture::Read(dir.file("scale0_out.tif"));
        // The inner cells of a 6 x 5 raster: columns 1 to 4 and rows 1 to 3.
        for (int r = 1; r < 4; ++r)
            for (int c = 1; c < 5; ++c) EXPECT_NEAR(s.at(c, r), flat, 1e-4);
        // Checks the expectation itself against a number worked out by hand, 1 + 254 * 0.70711 =
        // 180.605.
        EXPECT_NEAR(flat, 180.6, 0.05);
    }

    // Band count and sample type follow the DEM, or the type asked for.
    struct TypeCase {
        const char* name;
        int bands;
        // GDT_Unknown as the type asked for means that the output takes the DEM's own type.
        GDALDataType demType, asked, expected;
    } types[] = {{"two bands stay two", 2, GDT_Float32, GDT_Unknown, GDT_Float32},
                 {"Float64 stays Float64", 1, GDT_Float64, GDT_Unknown, GDT_Float64},
                 {"Int16 stays Int16", 1, GDT_Int16, GDT_Unknown, GDT_Int16},
                 {"Byte asked", 1, GDT_Float32, GDT_Byte, GDT_Byte}};
    for (const TypeCase& t : types) {
        SCOPED_TRACE(t.name);
        Grid g = TerrainGrid(7, 6, t.demType);
        g.bands = t.bands;
        // Band 2 is band 1 turned around, so its shades differ.
        const std::string dem = WriteDem(dir, std::string(t.name) + ".tif", g,
                                         [](int b, int c, int r) { return b == 1 ? Terrain(c, r) : Terrain(6 - c, 5 - r); });
        const std::string out = dir.file(std::string(t.name) + "_out.tif");
        ASSERT_TRUE(HillShadeParams().CreateHillShade(dem.c_str(), out.c_str(), t.asked, "GTiff", nullptr));
        // The expected shades come from the DEM as read back, not from Terrain: an Int16 DEM holds
        // whole metres, and the driver sees only those.
        const Raster in = raster_fixture::Read(dem), s = raster_fixture::Read(out);
        EXPECT_EQ(s.bands, t.bands);
        EXPECT_EQ(s.type, t.expected);
        // Whole-number types may be off by half a step from rounding to nearest. 180.6 stored as
        // 181 is 0.4 away and passes; cut down to 180 it would be 0.6 away and fail.
        const bool integral = t.expected == GDT_Byte || t.expected == GDT_Int16;
        for (int b = 1; b <= t.bands; ++b)
            for (int r = 1; r < 5; ++r)
                for (int c = 1; c < 6; ++c)
                    EXPECT_NEAR(s.at(c, r, b), HornShade(in, c, r, 1, 315, 45, b), integral ? 0.5 + 1e-2 : 1e-2)
                        << "band " << b << " at " << c << "," << r;
    }

    // A DEM of one or two rows or columns has no inner cell: no shade, no file.
    for (auto [w, h] : {std::pair{1, 5}, {2, 5}, {5, 1}, {5, 2}, {2, 2}, {1, 1}}) {
        // Doubles as the trace label and as the part of the driver's message that names the size,
        // so its spacing has to match the driver's.
        const std::string size = std::to_string(w) + " x " + std::to_string(h);
        SCOPED_TRACE(size);
        const std::string dem = WriteDem(dir, "thin.tif", TerrainGrid(w, h), [](int, int c, int r) { return Terrain(c, r); });
        const std::string out = dir.file("thin_out.tif");
        ombrio_test::RecordingProgress progress;
        EXPECT_FALSE(HillShadeParams().CreateHillShade(dem.c_str(), out.c_str(), GDT_Unknown, "GTiff", &progress));
        // The message names the DEM by its full path and is the last one the progress received.
        EXPECT_EQ(progress.Message, dem + " is " + size + " cells: a hill shade needs a cell with data inside its frame.");
        // All sizes share this output name, so a file left behind by one size would be caught at
        // that size and not blamed on a later one.
        EXPECT_FALSE(fs::exists(out));
    }
}

// One sample that is no data, or not a number, zeroes the nine cells whose windows hold it,
// also when the DEM's no-data value does not fit a float.
TEST_F(HillShadeTool, NoDataZeroesItsNineWindows)
{
    // noData is what the file declares, if declared is set; hole is the sample really written at
    // the one odd cell. In the NaN case nothing is declared, so the driver has to notice the
    // sample by itself.
    struct Case {
        const char* name;
        GDALDataType type;
        bool declared;
        double noData, hole;
    } cases[] = {{"Int16 -32768", GDT_Int16, true, -32768, -32768},
                 {"Float32 NaN undeclared", GDT_Float32, false, 0, std::numeric_limits<double>::quiet_NaN()},
                 {"Float64 -1.7e308", GDT_Float64, true, -1.7e308, -1.7e308},
                 {"Float32 -9999", GDT_Float32, true, -9999, -9999}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        Grid g = TerrainGrid(8, 7, k.type);
        g.hasNoData = k.declared;
        g.noData = k.noData;
        // The hole sits at column 4, row 3 of an 8 x 7 raster, far enough in that its nine windows
        // centre on columns 3 to 5 and rows 2 to 4, none of them on the frame.
        const std::string dem = WriteDem(dir, "hole.tif", g, [&](int, int c, int r) { return c == 4 && r == 3 ? k.hole : Terrain(c, r); });
        const std::string out = dir.file("hole_out.tif");
        ASSERT_TRUE(HillShadeParams().CreateHillShade(dem.c_str(), out.c_str(), GDT_Unknown, "GTiff", nullptr));
        const Raster s = raster_fixture::Read(out);
        // The output declares 0 as its no-data value whatever the DEM declared, the undeclared
        // case included.
        EXPECT_TRUE(s.hasNoData);
        EXPECT_EQ(s.noData, 0);
        for (int r = 1; r < 6; ++r)
            for (int c = 1; c < 7; ++c) {
                // A window reaches one cell each way, so it holds the hole exactly when its centre
                // is at most one column and one row away.
                const bool touched = std::abs(c - 4) <= 1 && std::abs(r - 3) <= 1;
                if (touched)
                    EXPECT_EQ(s.at(c, r), 0) << c << "," << r;
                else
                    EXPECT_GE(s.at(c, r), 1) << c << "," << r;
            }
    }
}

TEST_F(HillShadeTool, DriverFailuresSayWhyAndLeaveNoOutput)
{
    const std::string dem = WriteDem(dir, "dem.tif", TerrainGrid(5, 5), [](int, int c, int r) { return Terrain(c, r); });
    // The unnamed stream is destroyed at the end of the statement, which flushes and closes the
    // file before the driver opens it.
    std::ofstream(dir.file("text.tif")) << "not a raster";
    const std::string missingFolder = dir.file("missing/out.tif"), text = dir.file("text.tif"), u = dir.file("u.tif");
    Grid holed = TerrainGrid(5, 5);
    holed.hasNoData = true;
    holed.noData = -9999;
    const std::string empty = WriteDem(dir, "empty.tif", holed, [](int, int c, int r) {
        return c == 0 || r == 0 || c == 4 || r == 4 ? Terrain(c, r) : -9999; // data on the frame only
    });
    Grid turned = TerrainGrid(5, 5);
    // gt[2] is the geotransform's row rotation term; any value but 0 means that columns and rows
    // no longer run east and south, as Horn's window here assumes.
    turned.gt[2] = 0.5;
    const std::string rotated = WriteDem(dir, "rotated.tif", turned, [](int, int c, int r) { return Terrain(c, r); });
    const std::string emptyWhy = empty + " has no data inside its frame: the hill shade would hold no value.";
    const std::string rotatedWhy =
        rotated + " is not north-up: its grid has rotation or shear terms. Make it north-up first (gdalwarp does).";
    // The second line is GDAL's own error text, passed on by the driver, so this case depends on
    // the wording of the GDAL library in use.
    const std::string missingWhy = std::string("creat file failed\xEF\xBC\x81\nAttempt to create new tiff file `") +
                                   missingFolder + "' failed: No such file or directory";
    // The table holds bare pointers into the strings above, which must stay alive and unchanged
    // until the loop is done.
    struct Case {
        const char *name, *dem, *out, *driver, *message;
    } cases[] = {
        {"no DEM path", nullptr, "x.tif", "GTiff", "Source File Path is Null\xEF\xBC\x81"},
        {"no output path", dem.c_str(), nullptr, "GTiff", "Dst File Path is Null\xEF\xBC\x81"},
        {"DEM unreadable", "/nonexistent/dem.tif", "x.tif", "GTiff", "inPut File can not open"},
        {"DEM not a raster", text.c_str(), "x.tif", "GTiff", "inPut File can not open"},
        {"unknown driver", dem.c_str(), u.c_str(), "NoSuchDriver", "can not creat file"},
        {"no driver name", dem.c_str(), u.c_str(), nullptr, "can not creat file"},
        {"output folder missing", dem.c_str(), missingFolder.c_str(), "GTiff", missingWhy.c_str()},
        {"no data inside the frame", empty.c_str(), u.c_str(), "GTiff", emptyWhy.c_str()},
        {"a rotated grid", rotated.c_str(), u.c_str(), "GTiff", rotatedWhy.c_str()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ombrio_test::RecordingProgress progress;
        EXPECT_FALSE(HillShadeParams().CreateHillShade(c.dem, c.out, GDT_Unknown, c.driver, &progress));
        // A failed run sends two messages, and the second one carries the reason.
        ASSERT_EQ(progress.messages.size(), 2u);
        EXPECT_EQ(progress.messages[1], c.message);
        // The same failure without a progress object: the driver must do without one on its error
        // paths too and still return false.
        EXPECT_FALSE(HillShadeParams().CreateHillShade(c.dem, c.out, GDT_Unknown, c.driver, nullptr)) << "no progress";
    }
    // Four of the cases name u.tif as their output, so this one check after the loop covers them
    // all.
    EXPECT_FALSE(fs::exists(dir.file("u.tif")));

    // A write that fails part-way (a full disk) is a failure, and the broken raster goes.
    const std::string big = WriteDem(dir, "big.tif", TerrainGrid(300, 300), [](int, int c, int r) { return Terrain(c, r); });
    const std::string out = dir.file("partial.tif");
    // Declared outside the block so that the result outlives the limit: the checks run once files
    // may grow again.
    bool ran;
    {
        // The samples alone take 300 * 300 * 4 = 360000 bytes against a limit of 65536, so writing
        // starts and then breaks off. The DEM has to be written before the limit is set, or it
        // would be cut short itself.
        ombrio_test::FileSizeLimit limit(64 * 1024);
        ASSERT_TRUE(limit.active());
        ran = HillShadeParams().CreateHillShade(big.c_str(), out.c_str(), GDT_Unknown, "GTiff", nullptr);
    }
    EXPECT_FALSE(ran) << "a raster cut short reported as written";
    EXPECT_FALSE(fs::exists(out));
}

// ----- the dialog -----

TEST_F(HillShadeTool, LaunchStateLeavesNoDemSelectedAndOkSaysWhatIsMissing)
{
    auto d = Launched(project);
    EXPECT_EQ(d->ui->CHM_comboBox->count(), 3);
    EXPECT_EQ(d->ui->CHM_comboBox->currentIndex(), -1);
    EXPECT_EQ(d->demIndex, -1);
    EXPECT_EQ(d->ui->OutputPath_LE->text(), Path("north_HillShade.tif")) << "the first raster's default";
    EXPECT_EQ(d->windowTitle(), "HillShade");
    EXPECT_TRUE(d->ui->PlainTextEdit->isHidden());
    EXPECT_EQ(d->ui->Azimuth_LE->text(), "315");
    EXPECT_EQ(d->ui->ElevationAngle_LE->text(), "45");
    EXPECT_EQ(d->ui->TerrainScale_LE->text(), "1.0");

    // Must exist before the click: a message box blocks until somebody closes it, and the
    // responder does that and records title and text. It serves the whole test, so the counts
    // below add up from 1 to 3.
    ModalResponder responder;
    d->ui->OkBtn->click();
    ASSERT_EQ(responder.seen.size(), 1);
    EXPECT_EQ(responder.seen[0].title, "HillShade");
    EXPECT_EQ(responder.seen[0].text, "Please add DEM File!");
    EXPECT_NE(d->result(), QDialog::Accepted);
    EXPECT_FALSE(fs::exists(dir.file("north_HillShade.tif")));

    // No rasters in the project: an empty combo, and a typed output changes nothing.
    auto e = Launched({});
    EXPECT_EQ(e->ui->CHM_comboBox->count(), 0);
    // With no rasters demIndex reads 0 and not the -1 of a filled combo, so the index alone does
    // not tell whether a DEM is picked.
    EXPECT_EQ(e->demIndex, 0);
    e->ui->OutputPath_LE->setText(Path("typed.tif"));
    e->ui->OkBtn->click();
    ASSERT_EQ(responder.seen.size(), 2);
    EXPECT_EQ(responder.seen[1].text, "Please add DEM File!");
    EXPECT_FALSE(fs::exists(dir.file("typed.tif")));

    // A DEM without an output.
    d->ui->CHM_comboBox->setCurrentIndex(0);
    // Clearing has to follow the pick, since picking a DEM writes its default name into the field.
    d->ui->OutputPath_LE->clear();
    d->ui->OkBtn->click();
    ASSERT_EQ(responder.seen.size(), 3);
    EXPECT_EQ(responder.seen[2].text, "Output Path is empty! Please set!");
    EXPECT_NE(d->result(), QDialog::Accepted);

    // Picking a DEM names the output after it; Cancel empties the combo and rejects.
    d->ui->CHM_comboBox->setCurrentIndex(2);
    EXPECT_EQ(d->demIndex, 2);
    EXPECT_EQ(d->ui->OutputPath_LE->text(), Path("east_HillShade.tif"));
    d->ui->CancelBtn->click();
    // A QDialog that was never closed also has the result Rejected, so the emptied combo is what
    // shows that Cancel did its work.
    EXPECT_EQ(d->ui->CHM_comboBox->count(), 0);
    EXPECT_EQ(d->result(), QDialog::Rejected);
}

TEST_F(HillShadeTool, RangeWarningsWhileTyping)
{
    // The warnings come from changing the text alone, with no button pressed. Both ends of a range
    // are allowed, and text that is no number raises nothing.
    auto d = Launched(project);
    struct Case {
        QLineEdit* field;
        const char* text;
        const char* warning; // null: none
    } cases[] = {
        {d->ui->Azimuth_LE, "360", nullptr},
        {d->ui->Azimuth_LE, "361", "Please Reset Sloar Azimuth in the range of 0 to 360"},
        {d->ui->Azimuth_LE, "abc", nullptr},
        {d->ui->ElevationAngle_LE, "0", nullptr},
        {d->ui->ElevationAngle_LE, "-1", "Please Reset Sloar elevation angle in the range of 0 to 90"},
        {d->ui->ElevationAngle_LE, "90.5", "Please Reset Sloar elevation angle in the range of 0 to 90"},
        {d->ui->TerrainScale_LE, "100", nullptr},
        {d->ui->TerrainScale_LE, "101", "Please Reset Terrain Scale in the range of 0 to 100"},
        {d->ui->TerrainScale_LE, "x", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // A new responder for each case, so that its list holds the boxes of this one change only.
        ModalResponder responder;
        c.field->setText(c.text);
        if (!c.warning) {
            EXPECT_TRUE(responder.seen.isEmpty());
            continue;
        }
        ASSERT_EQ(responder.seen.size(), 1);
        EXPECT_EQ(responder.seen[0].title, "HillShade");
        EXPECT_EQ(responder.seen[0].text, c.warning);
        EXPECT_EQ(c.field->text(), c.text) << "the text stays as typed";
    }

    // Typed digit by digit, 1000 warns at the fourth digit only.
    ModalResponder responder;
    d->ui->Azimuth_LE->clear();
    // 1, 10 and 100 are within 0 to 360 and 1000 is not. The total of one also shows that emptying
    // the field raised no warning.
    for (const char* t : {"1", "10", "100", "1000"}) d->ui->Azimuth_LE->setText(t);
    EXPECT_EQ(responder.seen.size(), 1);
}

TEST_F(HillShadeTool, PickerRebuildsTheNameAndLeavesTheLastDirectory)
{
    auto d = Launched(project);
    // LastDirectory is a global shared with the rest of the program; a path that no step here
    // would choose makes any write to it visible.
    LastDirectory = "/somewhere/else";
    ModalResponder responder;
    // Answers are queued before the click, because the click returns only when the picker has
    // closed.
    responder.push(ModalResponder::chooseFile(Path("relief.final.img")));
    d->ui->SelectPath_Pt->click();
    // Only the last extension is exchanged: relief.final.img becomes relief.final.tif. The default
    // names behave differently, as north.dem.tif there is cut at its first dot.
    EXPECT_EQ(d->ui->OutputPath_LE->text(), Path("relief.final.tif"));
    EXPECT_EQ(LastDirectory, "/somewhere/else");
    ASSERT_FALSE(responder.seen.isEmpty());
    EXPECT_EQ(responder.seen[0].title, "Save Directory");

    responder.push(ModalResponder::reject());
    d->ui->SelectPath_Pt->click();
    EXPECT_EQ(d->ui->OutputPath_LE->text(), Path("relief.final.tif")) << "a cancelled picker changes nothing";
}

TEST_F(HillShadeTool, RunUsesTheTypedParametersAndOffersTheResult)
{
    auto d = Launched(project);
    d->ui->CHM_comboBox->setCurrentIndex(1);
    d->ui->Azimuth_LE->setText("abc"); // reads 0
    d->ui->ElevationAngle_LE->setText("30");
    d->ui->TerrainScale_LE->setText("2");
    // Created after the typing, which works because all three texts are accepted without a
    // warning; a box raised earlier would have had nobody to close it.
    ModalResponder responder;
    responder.push(ModalResponder::press(QMessageBox::Yes));
    d->ui->OkBtn->click();
    ASSERT_EQ(responder.seen.size(), 1);
    EXPECT_EQ(responder.seen[0].title, "HillShade");
    EXPECT_EQ(responder.seen[0].text, "Do you want to add results into the project?");
    const QString out = Path("south_HillShade.tif");
    EXPECT_EQ(d->result(), QDialog::Accepted);
    EXPECT_EQ(d->resultFiles, QStringList{out});
    EXPECT_EQ(d->outputPath, out.toStdString());
    const Raster in = raster_fixture::Read(dir.file("south.tif")), s = raster_fixture::Read(out.toStdString());
    ASSERT_TRUE(s.ok);
    // One inner cell is enough to show that all three fields reached the driver: scale 2, azimuth
    // 0 from the unreadable text, and altitude 30.
    EXPECT_NEAR(s.at(2, 2), HornShade(in, 2, 2, 2, 0, 30), 1e-2);

    // No: the file stays on disk, nothing is offered, the dialog is accepted all the same.
    auto e = Launched(project);
    e->ui->CHM_comboBox->setCurrentIndex(2);
    responder.push(ModalResponder::press(QMessageBox::No));
    e->ui->OkBtn->click();
    EXPECT_EQ(e->result(), QDialog::Accepted);
    EXPECT_TRUE(e->resultFiles.isEmpty());
    EXPECT_TRUE(fs::exists(dir.file("east_HillShade.tif")));
}

TEST_F(HillShadeTool, OutputNamingTheDemOrRelativeIsRefusedMended)
{
    // Kept to prove below that the refusal comes before anything is opened for writing, as the DEM
    // would be the file overwritten.
    const std::string before = raster_fixture::Bytes(project[1].toStdString());
    for (const QString& bad : {project[1], QString("relief.tif")}) {
        SCOPED_TRACE(bad.toStdString());
        auto d = Launched(project);
        d->ui->CHM_comboBox->setCurrentIndex(1);
        // Set after the pick, which would otherwise replace the text with the default name.
        d->ui->OutputPath_LE->setText(bad);
        ModalResponder responder;
        d->ui->OkBtn->click();
        ASSERT_EQ(responder.seen.size(), 1);
        EXPECT_EQ(responder.seen[0].title, "HillShade");
        EXPECT_EQ(responder.seen[0].text, "Output Path is invalid! Please reset!");
        EXPECT_TRUE(d->ui->OutputPath_LE->text().isEmpty());
        EXPECT_NE(d->result(), QDialog::Accepted);
        EXPECT_TRUE(d->resultFiles.isEmpty());
    }
    EXPECT_EQ(raster_fixture::Bytes(project[1].toStdString()), before) << "the DEM is untouched";
    // A relative name would resolve against the working directory of the test run, so that is
    // where a stray file would turn up.
    EXPECT_FALSE(QFileInfo::exists("relief.tif"));
}

TEST_F(HillShadeTool, ExistingOutputIsReplacedOnlyWhenConfirmedMended)
{
    // The default output name for DEM 1, so picking the DEM is enough to run into the existing
    // file.
    const std::string out = dir.file("south_HillShade.tif");
    std::ofstream(out) << "older result";
    auto d = Launched(project);
    d->ui->CHM_comboBox->setCurrentIndex(1);
    ModalResponder responder;
    responder.push(ModalResponder::press(QMessageBox::No));
    d->ui->OkBtn->click();
    ASSERT_EQ(responder.seen.size(), 1);
    EXPECT_EQ(responder.seen[0].text, Q(out) + " already exists. Replace it?");
    EXPECT_EQ(raster_fixture::Bytes(out), "older result");
    EXPECT_NE(d->result(), QDialog::Accepted);

    // Two answers in the order of the questions: the first allows the replacement, the second adds
    // the result to the project.
    responder.push(ModalResponder::press(QMessageBox::Yes));
    responder.push(ModalResponder::press(QMessageBox::Yes));
    d->ui->OkBtn->click();
    EXPECT_EQ(d->result(), QDialog::Accepted);
    // The older content was plain text, so a readable raster proves that the file was really
    // replaced.
    EXPECT_TRUE(raster_fixture::Read(out).ok);

    // A file the save dialog already asked about is not asked about again.
    auto e = Launched(project);
    e->ui->CHM_comboBox->setCurrentIndex(1);
    responder.push(ModalResponder::chooseFile(Q(out)));
    responder.push(ModalResponder::press(QMessageBox::Yes)); // the save dialog's own question
    e->ui->SelectPath_Pt->click();
    ASSERT_EQ(e->ui->OutputPath_LE->text(), Q(out));
    // Drops the picker's boxes from the record, so that the count below covers only what OK asks.
    responder.seen.clear();
    responder.push(ModalResponder::press(QMessageBox::Yes));
    e->ui->OkBtn->click();
    // Just the question about the project: a second one about replacing the file would make this
    // 2.
    ASSERT_EQ(responder.seen.size(), 1);
    EXPECT_EQ(responder.seen[0].text, "Do you want to add results into the project?");
    EXPECT_EQ(e->result(), QDialog::Accepted);
}

TEST_F(HillShadeTool, FailedRunIsReportedAndNotOfferedMended)
{
    std::ofstream(dir.file("broken.tif")) << "not a raster";
    auto d = Launched(QStringList{Path("broken.tif")});
    d->ui->CHM_comboBox->setCurrentIndex(0);
    ModalResponder responder;
    d->ui->OkBtn->click();
    ASSERT_EQ(responder.seen.size(), 1);
    EXPECT_EQ(responder.seen[0].title, "HillShade");
    EXPECT_EQ(responder.seen[0].text, "HillShade Failed!\ninPut File can not open");
    EXPECT_TRUE(d->resultFiles.isEmpty());
    EXPECT_NE(d->result(), QDialog::Accepted);
    EXPECT_EQ(d->ui->OutputPath_LE->text(), Path("broken_HillShade.tif")) << "the dialog stays as it was";

    // The driver's reason for an output it cannot create names the output.
    auto e = Launched(project);
    e->ui->CHM_comboBox->setCurrentIndex(1);
    // An absolute path in a folder that does not exist gets past the dialog's own check of the
    // output, so the refusal comes from the driver and its reason is shown below the dialog's
    // heading.
    e->ui->OutputPath_LE->setText(Path("missing/relief.tif"));
    responder.seen.clear();
    e->ui->OkBtn->click();
    ASSERT_EQ(responder.seen.size(), 1);
    EXPECT_EQ(responder.seen[0].text, "HillShade Failed!\ncreat file failed\xEF\xBC\x81\nAttempt to create new tiff file `" +
                                          Path("missing/relief.tif") + "' failed: No such file or directory");
    EXPECT_NE(e->result(), QDialog::Accepted);
}

TEST_F(HillShadeTool, HelpShowsAndHidesTheBrowser)
{
    auto d = Launched(project);
    // isVisible is true only for a widget whose window is shown too, so the dialog has to be up
    // before the browser can be tested; the width is taken after that for the same reason.
    d->show();
    const int narrow = d->width();
    d->ui->HelpBtn->click();
    EXPECT_TRUE(d->ui->PlainTextEdit->isVisible());
    EXPECT_GT(d->width(), narrow);
    d->ui->HelpBtn->click();
    EXPECT_FALSE(d->ui->PlainTextEdit->isVisible());
}

// The hidden menu entry still launches the dialog with the project's rasters.
TEST_F(HillShadeTool, MenuEntryLaunchesWithTheProjectRasters)
{
    MainWindow w(nullptr, {"Ombrio"});
    w.AddFiles({project[0]});
    // Stops here if the raster did not reach the list, since the pick of index 0 below would then
    // have nothing to pick.
    ASSERT_EQ(w.RasterList, QStringList{project[0]});
    ombrio_test::ToolDialogDriver driver;
    // The steps are stored first and played once the dialog is open, because RunFromMenu returns
    // only after the dialog has closed.
    driver.Pick("CHM_comboBox", 0).Press("OkBtn");
    driver.RunFromMenu(w.ui->actionGenerate_HillShade);
    EXPECT_EQ(driver.Messages(), QStringList{"Do you want to add results into the project?"});
    EXPECT_TRUE(w.RasterList.contains(Path("north_HillShade.tif"))) << w.RasterList.join(",").toStdString();
}

} // namespace
