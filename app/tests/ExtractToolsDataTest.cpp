// The extract tools from their menu entries on copies of the real samples: every output holds
// exactly the records a brute-force filter of its input keeps, and passes the independent LAS
// checker.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <functional>

#include "LASIO.h"
#include "LasFileContents.h"
#include "LasRecordBytes.h"
#include "MainWindow.h"
#include "PickedPoints.h"
#include "ProjectFixture.h"
#include "TestData.h"
#include "ToolDialogDriver.h"
#include "ui_MainWindow.h"

namespace {

using OmbrioIO::PointCloud;
using ombrio_test::Where;
using ombrio_test::ReadAllPoints;
using ombrio_test::ToolDialogDriver;
namespace fs = std::filesystem;
using ombrio_test::Q;

// Runs the extract tools on copied samples and compares each output with a filter the test applies
// itself to the input. A test queues its choices on a ToolDialogDriver, runs the menu action,
// checks the messages shown, then hands input, output and predicate to ExpectFiltered. That helper
// compares the records in file order and the header fields that must survive, and runs the LAS
// checker. The window's LasList is shared state: combo item numbers follow it, and it grows when a
// result is added to the project.
#define REQUIRE_DATA() OMBRIO_REQUIRE_SAMPLE("las/Megaplot.las")

const QString kAdd = "Do you want to add results into the project?";

// FNV-1a over the fields a record carries.
uint64_t Checksum(const std::vector<PointCloud>& pts)
{
    // Each byte is mixed into the running hash, so the result depends on the order of the records
    // as well as their content. Doubles go in by bit pattern, so coordinates have to agree to the
    // last bit.
    uint64_t h = 1469598103934665603ull;
    auto mix = [&h](const void* p, size_t n) {
        const auto* b = static_cast<const unsigned char*>(p);
        for (size_t i = 0; i < n; ++i) h = (h ^ b[i]) * 1099511628211ull;
    };
    for (const PointCloud& p : pts) {
        for (double v : {p.x, p.y, p.z, p.gpsTime}) mix(&v, sizeof v);
        for (unsigned v : {unsigned(p.intensity), unsigned(p.returnNumber), unsigned(p.numberOfReturns),
                           unsigned(p.classification), unsigned(p.userData), unsigned(p.pointSourceId),
                           unsigned(p.scanDirection), unsigned(p.flightLineEdge), unsigned(uint8_t(p.scanAngleRank))})
            mix(&v, sizeof v);
    }
    return h;
}

class ExtractToolsData : public ombrio_test::ProjectFixture {
protected:
    // The output holds the input's records that `keep` passes, in file order.
    void ExpectFiltered(const std::string& input, const std::string& output,
                        const std::function<bool(const PointCloud&)>& keep, size_t count = 0)
    {
        // A count of 0 means no fixed number is expected. A nonzero one guards the filter itself,
        // since a predicate that matches nothing would agree with an empty output. A failed ASSERT
        // leaves only this helper, and the test goes on.
        SCOPED_TRACE(output);
        const auto expected = Where(ReadAllPoints(input), keep);
        const auto back = ReadAllPoints(output);
        if (count) {
            EXPECT_EQ(expected.size(), count) << "the brute-force filter";
        }
        ASSERT_EQ(back.size(), expected.size());
        EXPECT_EQ(Checksum(back), Checksum(expected));
        OmbrioIO::CLASIO in, out;
        ASSERT_TRUE(in.LoadFile(input));
        ASSERT_TRUE(out.LoadFile(output));
        EXPECT_EQ(out.header.pointRecordsCount, expected.size());
        EXPECT_EQ(out.header.dataFormatId, in.header.dataFormatId);
        EXPECT_EQ(out.header.versionMinor, in.header.versionMinor);
        EXPECT_EQ(out.header.scaleX, in.header.scaleX);
        EXPECT_EQ(out.header.offsetX, in.header.offsetX);
        EXPECT_EQ(out.header.srs.GetWKT(), in.header.srs.GetWKT());
        const std::string check = ombrio_test::LasCheck(output);
        ASSERT_FALSE(check.empty()) << "the LAS checker is missing";
        EXPECT_NE(check.find("result: PASS"), std::string::npos) << check;
    }
};

TEST_F(ExtractToolsData, GroundOfBctsOverSixBlocks)
{
    REQUIRE_DATA();
    const std::string in = Copy("las/bcts_1.las");
    ToolDialogDriver driver;
    // Item 1 of the class combo is Ground, code 2, since item 0 stands for both 0 and 1. The
    // driver's default answer adds the result to the project, which the last check relies on.
    driver.Pick("comboBox", 0).Pick("GetReturnNum", 1).RunFromMenu(window.ui->actionExtract_by_Class);
    EXPECT_EQ(driver.Messages(), QStringList{kAdd});
    const std::string out = dir.file("bcts_1_ExtractByClass.las");
    ExpectFiltered(in, out, [](const PointCloud& p) { return p.classification == 2; }, 48729);
    EXPECT_EQ(window.LasList.last(), Q(out));
}

TEST_F(ExtractToolsData, BuildingsAndNoiseOfALas14FileKeepItsFormatAndWkt)
{
    REQUIRE_DATA();
    const std::string in = Copy("las/file_with_both_wkt_and_geotiff_vlrs.las");
    ToolDialogDriver driver;
    // From item 1 on, the class code is the item plus one: items 5 and 6 choose codes 6 and 7,
    // together 3737 + 25 = 3762 records.
    driver.Pick("comboBox", 0).Pick("GetReturnNum", 5).Pick("GetReturnNum", 6);
    driver.RunFromMenu(window.ui->actionExtract_by_Class);
    EXPECT_EQ(driver.Messages(), QStringList{kAdd});
    const std::string out = dir.file("file_with_both_wkt_and_geotiff_vlrs_ExtractByClass.las");
    ExpectFiltered(in, out, [](const PointCloud& p) { return p.classification == 6 || p.classification == 7; },
                   3737 + 25);
    // ExpectFiltered only shows that output and input agree; these checks also rule out that both
    // lack the WKT.
    OmbrioIO::CLASIO las;
    ASSERT_TRUE(las.LoadFile(out));
    EXPECT_EQ(las.header.versionMinor, 4);
    EXPECT_EQ(las.header.dataFormatId, 6);
    EXPECT_FALSE(las.header.srs.GetWKT().empty());
}

TEST_F(ExtractToolsData, LastReturnsOfTwoFilesIntoOneFolder)
{
    REQUIRE_DATA();
    const std::string mega = Copy("las/Megaplot.las");
    const std::string topo = Copy("las/Topography.las");
    fs::create_directory(dir.file("out"));
    ToolDialogDriver driver;
    // The trailing slash makes the text a folder, so each output takes its input's name.
    driver.Pick("comboBox", 0).Pick("comboBox", 1).Pick("GetReturnNum", 1).Set("textEdit", Q(dir.file("out")) + "/");
    driver.RunFromMenu(window.ui->actionExtract_by_return);
    EXPECT_EQ(driver.Messages(), QStringList{kAdd});
    auto last = [](const PointCloud& p) { return p.returnNumber == p.numberOfReturns; };
    ExpectFiltered(mega, dir.file("out/Megaplot_ExtractByReturn.las"), last);
    ExpectFiltered(topo, dir.file("out/Topography_ExtractByReturn.las"), last);
    EXPECT_EQ(window.LasList.size(), 4);
}

TEST_F(ExtractToolsData, ElevationRangesOfMegaplotAndTopography)
{
    REQUIRE_DATA();
    struct Case {
        const char* file;
        const char* min;
        const char* max;
        double lo, hi;
    } cases[] = {{"las/Megaplot.las", "10", "20.5", 10, 20.5}, {"las/Topography.las", "800", "810.25", 800, 810.25}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const std::string in = Copy(c.file);
        ToolDialogDriver driver;
        // The first pass adds its output to the project, so Topography sits at item 2 and not 1;
        // looking the path up avoids counting.
        driver.Pick("comboBox", window.LasList.indexOf(Q(in))).Set("Min", c.min).Set("Max", c.max);
        driver.RunFromMenu(window.ui->actionExtract_by_elevation);
        EXPECT_EQ(driver.Messages(), QStringList{kAdd});
        const std::string out = dir.file(fs::path(in).stem().string() + "_ExtractByElevation.las");
        ExpectFiltered(in, out, [&](const PointCloud& p) { return p.z >= c.lo && p.z <= c.hi; });
    }
}

TEST_F(ExtractToolsData, IntensityRangeOfMegaplot)
{
    REQUIRE_DATA();
    const std::string in = Copy("las/Megaplot.las");
    ToolDialogDriver driver;
    // Fractions are cut, not rounded: 50.7 becomes 50 and 120.9 becomes 120, so a record of
    // intensity 50 is kept and one of 121 is not.
    driver.Pick("comboBox", 0).Set("Min", "50.7").Set("Max", "120.9").RunFromMenu(window.ui->actionExtract_by_Intensity);
    EXPECT_EQ(driver.Messages(), QStringList{kAdd});
    ExpectFiltered(in, dir.file("Megaplot_ExtractByIntensity.las"),
                   [](const PointCloud& p) { return p.intensity >= 50 && p.intensity <= 120; });
}

TEST_F(ExtractToolsData, ExtraBytesAreCarried)
{
    REQUIRE_DATA();
    const std::string in = Copy("formats/dbh.las"); // LAS 1.4, format 1, 28 extra bytes a record
    ToolDialogDriver driver;
    // The return choice is left alone, and first returns are the default.
    driver.Pick("comboBox", 0).RunFromMenu(window.ui->actionExtract_by_return);
    EXPECT_EQ(driver.Messages(), QStringList{kAdd});
    const std::string out = dir.file("dbh_ExtractByReturn.las");
    ExpectFiltered(in, out, [](const PointCloud& p) { return p.returnNumber == 1; }, 1369);
    OmbrioIO::CLASIO las;
    ASSERT_TRUE(las.LoadFile(out));
    // 28 bytes of point format 1 plus the 28 extra bytes.
    EXPECT_EQ(las.header.dataRecordLength, 56);
    // ExpectFiltered compares parsed fields, which leave out the extra bytes, so the raw records
    // are compared too.
    ombrio_test::ExpectRecordsKept(ombrio_test::FileBytes(in), out, {}, 1369);
}

TEST_F(ExtractToolsData, AnInputWithoutPointsGivesNoFile)
{
    REQUIRE_DATA();
    Copy("formats/no-points.las");
    ToolDialogDriver driver;
    driver.Pick("comboBox", 0).RunFromMenu(window.ui->actionExtract_by_return);
    // One message and no question about adding, as there is nothing to add; the project keeps just
    // its input.
    EXPECT_EQ(driver.Messages(), QStringList{"No point is found!"});
    EXPECT_FALSE(fs::exists(dir.file("no-points_ExtractByReturn.las")));
    EXPECT_EQ(window.LasList.size(), 1);
}

} // namespace
