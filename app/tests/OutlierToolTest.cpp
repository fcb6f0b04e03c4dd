// The outlier removal dialog from its menu entry: the points it keeps equal a brute-force
// global rule, seams between squares included, and the header counts what it kept.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <set>
#include <tuple>

#include "LASIO.h"
#include "LasFileContents.h"
#include "LasFileWriter.h"
#include "MainWindow.h"
#include "ProjectFixture.h"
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

using Key = std::tuple<double, double, double, double>;
Key KeyOf(const PointCloud& p) { return {p.x, p.y, p.z, p.gpsTime}; }

// A point stays when another point lies under 1 m away in plan and within 1.5 m in space.
std::multiset<Key> BruteForce(const std::vector<PointCloud>& pts)
{
    std::multiset<Key> kept;
    for (size_t i = 0; i < pts.size(); ++i)
        for (size_t j = 0; j < pts.size(); ++j) {
            if (i == j) continue;
            const double dx = pts[i].x - pts[j].x, dy = pts[i].y - pts[j].y, dz = pts[i].z - pts[j].z;
            if (dx * dx + dy * dy < 1.0 && dx * dx + dy * dy + dz * dz <= 2.25) {
                kept.insert(KeyOf(pts[i]));
                break;
            }
        }
    return kept;
}

class OutlierTool : public ombrio_test::ProjectFixture {};

TEST_F(OutlierTool, KeepsExactlyWhatTheGlobalRuleKeepsAcrossSeams)
{
    // 500 m across (three columns and rows); clusters, loners and pairs straddling every seam,
    // and points on the far edges.
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> u(0, 500), d(-0.7, 0.7), h(0, 30);
    std::vector<PointCloud> pts;
    auto add = [&](double x, double y, double z) {
        PointCloud p = ombrio_test::LasPoint(1000 + x, 2000 + y, 100 + z, 1, 1 + pts.size() % 2, 2);
        p.gpsTime = static_cast<double>(pts.size());
        pts.push_back(p);
    };
    for (int i = 0; i < 3000; ++i) add(std::round(u(rng) * 100) / 100, std::round(u(rng) * 100) / 100, std::round(h(rng) * 100) / 100);
    for (double seam : {250.0}) {
        for (double t = 5; t < 500; t += 25) {
            add(seam - 0.3, t, 5), add(seam + 0.3, t, 5.5);          // pair across a column seam
            add(t, 500 - seam + 0.3, 5), add(t, 500 - seam - 0.3, 5); // pair across a row seam
            add(seam, t + 2, 7), add(seam - 0.5, t + 2, 7.2);          // on the line x = x1
        }
    }
    add(500, 100, 3), add(499.5, 100, 3.2); // on the maximum X edge
    add(100, 0, 3), add(100, 0.4, 3.1);     // on the minimum Y edge
    add(500, 0, 1), add(500, 0, 1);          // two at the same place in the far corner
    add(300, 300, 50);                       // a loner
    const std::string path = Make("plot.las", pts);
    const auto before = ReadAllPoints(path);
    const auto expected = BruteForce(before);
    ASSERT_LT(expected.size(), before.size());

    ToolDialogDriver driver;
    driver.Pick("comboBox", 0).RunFromMenu(window.ui->actionExcluding_the_error_point);
    EXPECT_EQ(driver.Messages(), QStringList{"Do you want to add results into the project?"});
    EXPECT_EQ(driver.Titles(), QStringList{"Outlier Removal"});
    EXPECT_FALSE(fs::exists(dir.file("ETPtemple.las")));

    const auto after = ReadAllPoints(path);
    std::multiset<Key> kept;
    for (const PointCloud& p : after) kept.insert(KeyOf(p));
    EXPECT_EQ(kept, expected);

    OmbrioIO::CLASIO las;
    ASSERT_TRUE(las.LoadFile(path));
    EXPECT_EQ(las.header.pointRecordsCount, after.size());
    uint32_t byReturn[2] = {0, 0};
    double minX = after[0].x, maxX = minX;
    for (const PointCloud& p : after) {
        ++byReturn[p.returnNumber - 1];
        minX = std::min(minX, p.x), maxX = std::max(maxX, p.x);
    }
    EXPECT_EQ(las.header.pointRecordsByReturn[0], byReturn[0]);
    EXPECT_EQ(las.header.pointRecordsByReturn[1], byReturn[1]);
    EXPECT_DOUBLE_EQ(las.header.minX, minX);
    EXPECT_DOUBLE_EQ(las.header.maxX, maxX);
}

TEST_F(OutlierTool, AnInputLeftWithoutPointsIsNamedAndKept)
{
    const std::string lonely = Make("lonely.las", {ombrio_test::LasPoint(0, 0, 0), ombrio_test::LasPoint(50, 50, 0)});
    const std::string before = FileBytes(lonely);
    ToolDialogDriver driver;
    driver.Pick("comboBox", 0).RunFromMenu(window.ui->actionExcluding_the_error_point);
    // Nothing was rewritten, so nothing is offered to the project.
    EXPECT_EQ(driver.Messages(), (QStringList{"These files hold no point to write and were left unchanged:\n" + Q(lonely)}));
    EXPECT_EQ(FileBytes(lonely), before);
}

} // namespace
