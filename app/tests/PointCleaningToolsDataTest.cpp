// The ground filter and the outlier removal on copies of the real samples, from their menu
// entries: results checked by the independent LAS checker, against the filter called directly,
// on files with flags, extended records and extra bytes kept byte for byte, and on a file whose
// points leave their header's extent.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <set>
#include <tuple>

#include "FILTER.h"
#include "LASIO.h"
#include "LasFileContents.h"
#include "LasRecordBytes.h"
#include "LasFilter.h"
#include "MainWindow.h"
#include "ProjectFixture.h"
#include "SteepForestFixture.h"
#include "TestData.h"
#include "ToolDialogDriver.h"
#include "ui_MainWindow.h"

namespace {

using OmbrioIO::PointCloud;
using ombrio_test::ToolDialogDriver;
namespace fs = std::filesystem;
using ombrio_test::FileBytes;
using ombrio_test::LasCheck;
using ombrio_test::ReadAllPoints;
using ombrio_test::Q;

#define REQUIRE_DATA() OMBRIO_REQUIRE_SAMPLE("las/Topography.las")

class PointCleaningData : public ombrio_test::ProjectFixture {};

TEST_F(PointCleaningData, FilterOnTopographyKeepsEveryFieldButTheClass)
{
    REQUIRE_DATA();
    const std::string path = Copy("las/Topography.las");
    const auto before = ReadAllPoints(path);
    ToolDialogDriver driver;
    driver.Pick("comboBox", 0).RunFromMenu(window.ui->actionFilter);
    EXPECT_EQ(driver.Messages(), QStringList{"Do you want to add results into the project?"});
    const auto after = ReadAllPoints(path);
    ASSERT_EQ(after.size(), before.size());
    size_t ground = 0, agree = 0;
    for (size_t i = 0; i < before.size(); ++i) {
        const PointCloud &a = before[i], &b = after[i];
        ASSERT_TRUE(a.x == b.x && a.y == b.y && a.z == b.z && a.intensity == b.intensity && a.gpsTime == b.gpsTime &&
                    a.returnNumber == b.returnNumber && a.numberOfReturns == b.numberOfReturns &&
                    a.scanAngleRank == b.scanAngleRank && a.userData == b.userData &&
                    a.pointSourceId == b.pointSourceId && a.scanDirection == b.scanDirection &&
                    a.flightLineEdge == b.flightLineEdge)
            << "point " << i;
        ground += b.classification == 2;
        agree += (a.classification == 2) == (b.classification == 2);
    }
    EXPECT_GT(ground, 1000u);
    std::cout << "Topography: " << ground << " ground points; class 2 agrees with the file's on "
              << 100.0 * agree / before.size() << " % of the points\n";
    const std::string check = LasCheck(path);
    EXPECT_NE(check.find("PASS"), std::string::npos) << check;
    OmbrioIO::CLASIO las;
    ASSERT_TRUE(las.LoadFile(path));
    EXPECT_FALSE(las.header.srs.records.empty()) << "the CRS record is carried";
}

TEST_F(PointCleaningData, FilterOnTheIsprsSamplesEqualsTheFilterCalledDirectly)
{
    REQUIRE_DATA();
    std::vector<std::string> copies;
    for (int site = 1; site <= 7; ++site) copies.push_back(Copy("isprs/samp" + std::to_string(site) + "1.las"));
    ToolDialogDriver driver;
    for (int i = 0; i < 7; ++i) driver.Pick("comboBox", i);
    driver.RunFromMenu(window.ui->actionFilter);
    EXPECT_EQ(driver.Messages(), QStringList{"Do you want to add results into the project?"});

    double errorSum = 0;
    for (size_t f = 0; f < copies.size(); ++f) {
        const std::string original = ombrio_test::DataFile("isprs/" + fs::path(copies[f]).filename().string());
        OmbrioIO::CLASIO las;
        ASSERT_TRUE(las.LoadFile(original));
        std::vector<PointCloud> direct;
        ASSERT_TRUE(las.ReadData(0, static_cast<int>(las.header.pointRecordsCount), direct));
        const auto reference = direct;
        FILTER filter = LasFilter::FilterRecord(12.0, 1.0, 20.0);
        std::vector<double> counters{7, double(f + 1), 1, 1};
        double fraction = 0;
        ASSERT_EQ(filter.LasFilter(direct, las.header.maxX + 10, las.header.minX - 10, las.header.maxY + 10,
                                   las.header.minY - 10, nullptr, counters, fraction),
                  0);
        const auto tool = ReadAllPoints(copies[f]);
        ASSERT_EQ(tool.size(), direct.size());
        size_t same = 0, wrong = 0;
        for (size_t i = 0; i < tool.size(); ++i) {
            same += tool[i].classification == direct[i].classification;
            wrong += (tool[i].classification == 2) != (reference[i].classification == 2);
        }
        EXPECT_EQ(same, tool.size()) << copies[f];
        errorSum += 100.0 * wrong / tool.size();
    }
    std::cout << "ISPRS samples, dialog defaults: mean total error " << errorSum / 7 << " %\n";
}

// A tile of 6 x 5 mirrored copies of the steep plot made from bcts_1 (492 x 415 m, over two million
// points), so the dialog filters it in 250 m squares: data edges and square lines both cross the
// forest, and narrow V-shaped valleys and ridges run where mirrored copies meet. Every class is
// cleared first. At every GridSize a handful of points at most is classed ground more than 2 m
// above the terrain the copies were laid on, none more than 3 m, and the DEM of the ground found
// stays as close to it as at GridSize 20.
TEST_F(PointCleaningData, FilterOnAMirroredSteepForestTileKeepsItsCrownsOutAtEveryGridSize)
{
    OMBRIO_REQUIRE_SAMPLE("las/bcts_1.las");
    const std::vector<PointCloud> bcts = ReadAllPoints(ombrio_test::DataFile("las/bcts_1.las"));
    const groundfilter_test::SteepPlot plot = groundfilter_test::BctsSteepPlot(bcts);
    const std::vector<PointCloud> reference = groundfilter_test::MirroredTile(plot, 6, 5, 500000, 5000000);
    const groundfilter_test::SteepTerrain terrain = groundfilter_test::MirroredTileTerrain(plot, 500000);
    ASSERT_GE(reference.size(), size_t(LasFilter::kWholeFileLimit));
    double offTerrain = 0; // the copies' ground class lies on the terrain, across the seams too
    for (const PointCloud& p : reference)
        if (p.classification == 2) offTerrain = std::max(offTerrain, std::fabs(p.z - terrain.At(p.x, p.y)));
    ASSERT_LT(offTerrain, 0.01);
    std::vector<PointCloud> cleared = reference;
    for (PointCloud& p : cleared) p.classification = 1;
    const std::string source = Make("source.las", cleared, ombrio_test::LasLayout().Offset(500000, 5000000), false);
    cleared = {};
    const std::string tile = dir.file("tile.las");
    std::vector<double> rmse;
    for (const char* gridSize : {"5", "6", "8", "10", "12", "20", "30"}) {
        SCOPED_TRACE(std::string("GridSize ") + gridSize);
        fs::copy_file(source, tile, fs::copy_options::overwrite_existing);
        if (window.LasList.isEmpty()) window.AddFiles({Q(tile)});
        ToolDialogDriver driver;
        driver.Pick("comboBox", 0).Set("lineEdit_4", gridSize).RunFromMenu(window.ui->actionFilter);
        EXPECT_EQ(driver.Messages(), QStringList{"Do you want to add results into the project?"});
        const std::vector<PointCloud> filtered = groundfilter_test::InTileOrder(ReadAllPoints(tile));
        ASSERT_EQ(filtered.size(), reference.size());
        const groundfilter_test::GroundCheck c = groundfilter_test::CheckGround(reference, filtered, terrain);
        std::printf("tile, GridSize %4s: %s\n", gridSize, groundfilter_test::Summary(c).c_str());
        EXPECT_LE(c.high, 10);
        EXPECT_LE(c.worst, 3.0);
        rmse.push_back(c.rmse);
    }
    ASSERT_EQ(rmse.size(), 7u);
    for (const double r : rmse) EXPECT_NEAR(r, rmse[5], 0.1);
}

TEST_F(PointCleaningData, OutlierRemovalOnTopographyFollowsTheRuleAndPassesTheChecker)
{
    REQUIRE_DATA();
    const std::string path = Copy("las/Topography.las");
    const auto before = ReadAllPoints(path);
    // The rule by brute force over 1 m buckets: a neighbour under 1 m in plan, within 1.5 m in space.
    std::map<std::pair<long, long>, std::vector<size_t>> buckets;
    for (size_t i = 0; i < before.size(); ++i)
        buckets[{std::lround(std::floor(before[i].x)), std::lround(std::floor(before[i].y))}].push_back(i);
    std::multiset<std::tuple<double, double, double, double>> expected;
    for (size_t i = 0; i < before.size(); ++i) {
        const PointCloud& p = before[i];
        bool near = false;
        for (long dx = -1; dx <= 1 && !near; ++dx)
            for (long dy = -1; dy <= 1 && !near; ++dy) {
                auto it = buckets.find({std::lround(std::floor(p.x)) + dx, std::lround(std::floor(p.y)) + dy});
                if (it == buckets.end()) continue;
                for (size_t j : it->second) {
                    const double ex = p.x - before[j].x, ey = p.y - before[j].y, ez = p.z - before[j].z;
                    if (j != i && ex * ex + ey * ey < 1 && ex * ex + ey * ey + ez * ez <= 2.25) {
                        near = true;
                        break;
                    }
                }
            }
        if (near) expected.insert({p.x, p.y, p.z, p.gpsTime});
    }
    ToolDialogDriver driver;
    driver.Pick("comboBox", 0).RunFromMenu(window.ui->actionExcluding_the_error_point);
    EXPECT_EQ(driver.Messages(), QStringList{"Do you want to add results into the project?"});
    std::multiset<std::tuple<double, double, double, double>> kept;
    for (const PointCloud& p : ReadAllPoints(path)) kept.insert({p.x, p.y, p.z, p.gpsTime});
    EXPECT_EQ(kept.size(), expected.size());
    EXPECT_TRUE(kept == expected);
    const std::string check = LasCheck(path);
    EXPECT_NE(check.find("PASS"), std::string::npos) << check;
}

// Files of today's deliveries: format 6 with classification flags and scanner channels set, a
// file with extended records after its points, and one with extra bytes per record. Both tools
// rewrite them keeping every byte but the class the ground filter sets.
TEST_F(PointCleaningData, FlagsChannelsExtendedRecordsAndExtraBytesAreKept)
{
    REQUIRE_DATA();
    for (const char* sample : {"formats/las14_pdrf6.las", "formats/1_4_w_evlr.las", "formats/dbh.las"}) {
        SCOPED_TRACE(sample);
        std::string bytes = FileBytes(ombrio_test::DataFile(sample));
        const ombrio_test::Stored layout = ombrio_test::Parse(bytes);
        const size_t offset = ombrio_test::GetBytes<uint32_t>(bytes, 96);
        // Every combination of the flag bits and channels over the records.
        for (size_t k = 0; k < layout.records.size(); ++k) {
            char& b = bytes[offset + k * layout.length + 15];
            b = static_cast<char>(layout.format >= 6 ? (uint8_t(b) & 0xC0) | (k % 64) : (uint8_t(b) & 0x1F) | (k % 8) << 5);
        }
        for (QAction* tool : {window.ui->actionExcluding_the_error_point, window.ui->actionFilter}) {
            const std::string path = dir.file(std::string(tool == window.ui->actionFilter ? "g_" : "o_") +
                                              fs::path(sample).filename().string());
            std::ofstream(path, std::ios::binary) << bytes;
            window.AddFiles({Q(path)});
            ToolDialogDriver driver;
            driver.Pick("comboBox", window.LasList.indexOf(Q(path))).Answer(QMessageBox::No).RunFromMenu(tool);
            EXPECT_EQ(driver.Messages(), QStringList{"Do you want to add results into the project?"});
            std::string classBits(17, '\0');
            if (tool == window.ui->actionFilter) {
                if (layout.format >= 6)
                    classBits[16] = static_cast<char>(0xFF);
                else
                    classBits[15] = 0x1F;
            }
            ombrio_test::ExpectRecordsKept(bytes, path, classBits,
                                           tool == window.ui->actionFilter ? layout.records.size() : 0);
        }
    }
}

TEST_F(PointCleaningData, PointsBeyondTheExtentKept)
{
    REQUIRE_DATA();
    const std::string spurious = Copy("edge/spurious.las");
    const size_t count = ReadAllPoints(spurious).size();
    ToolDialogDriver filter;
    filter.Pick("comboBox", window.LasList.indexOf(Q(spurious))).RunFromMenu(window.ui->actionFilter);
    EXPECT_EQ(filter.Messages(), QStringList{"Do you want to add results into the project?"});
    const auto after = ReadAllPoints(spurious);
    EXPECT_EQ(after.size(), count) << "no point lost";
    double minX = after.front().x;
    for (const PointCloud& p : after) minX = std::min(minX, p.x);
    EXPECT_LT(minX, -124.0) << "the points beyond the header's extent stay";
}

} // namespace
