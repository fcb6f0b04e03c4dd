// Text and shapefile export of the sample LAS files, against golden files made by an
// independent reader (golden/make_las_text_golden.py).
#include "LasExport.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <gdal_priv.h>
#include <ogrsf_frmts.h>

#include "CProcessBase.h"
#include "TestData.h"

namespace {

using ombrio_test::RunCommand;

// Binary mode keeps any carriage return in the line, so a change of line endings shows up in
// comparisons. A final newline adds no empty line, and a file that cannot be opened gives an empty
// vector.
std::vector<std::string> Lines(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::vector<std::string> lines;
    for (std::string l; std::getline(in, l);) lines.push_back(l);
    return lines;
}

struct Golden {
    std::string file, fields, separator, sha256;
    size_t rows = 0;
    std::vector<std::string> head; // header row and the first rows
    std::string last;
};

// Five fixed lines come first, then the head rows, then the last row, so seven lines are the
// minimum. A missing or shorter file returns an empty Golden, which the caller detects by its
// empty file name.
Golden ReadGolden(const std::string& name)
{
    const std::filesystem::path path = std::filesystem::path(OMBRIO_SOURCE_DIR) / "libs" / "ombrioio" / "tests" / "golden" / (name + ".golden");
    const std::vector<std::string> lines = Lines(path.string());
    Golden g;
    if (lines.size() < 7) return g;
    // Returns the text after the first space. Without a space, npos + 1 wraps to 0 and the whole
    // line comes back.
    auto after = [](const std::string& line) { return line.substr(line.find(' ') + 1); };
    g.file = after(lines[0]);
    // Cut at a fixed offset because the field list may be empty: a line of seven characters or
    // fewer gives "", where after() could return the key itself.
    g.fields = lines[1].size() > 7 ? lines[1].substr(7) : "";
    g.separator = after(lines[2]);
    g.rows = std::stoul(after(lines[3]));
    g.sha256 = after(lines[4]);
    // Stops one short of the end, as the final line is the expected last row.
    g.head.assign(lines.begin() + 5, lines.end() - 1);
    g.last = lines.back();
    return g;
}

} // namespace

TEST(LAS2TxTData, MatchesGoldenFiles)
{
    for (const char* name : {"topography_xyzi_comma", "topography_raw_time_tab", "topography_attributes_unknown",
                             "autzen_colour_space", "wkt_format6_classes"}) {
        SCOPED_TRACE(name);
        const Golden g = ReadGolden(name);
        ASSERT_FALSE(g.file.empty()) << "golden file missing or short";
        OMBRIO_SAMPLE_OR_SKIP(las, g.file);
        ombrio_test::TempDir dir;
        const std::string out = dir.file("out.txt");
        ASSERT_TRUE(OmbrioIO::LAS2TxT(las, g.fields, g.separator, out, nullptr));
        const std::vector<std::string> rows = Lines(out);
        ASSERT_EQ(rows.size(), g.rows);
        // The head and last rows are compared before the hash because they show which text
        // differs; the hash can only tell that something does.
        for (size_t i = 0; i < g.head.size(); ++i) EXPECT_EQ(rows[i], g.head[i]) << "row " << i;
        EXPECT_EQ(rows.back(), g.last);
        // sha256sum prints 64 hex digits before the file name. The hash also covers the rows
        // between head and last, and the line endings.
        EXPECT_EQ(RunCommand("sha256sum " + out).substr(0, 64), g.sha256);
    }
}

// Northings above 10^7 m units and GPS times of 10^8 s survive at the file's precision.
TEST(LAS2ShpData, PointShapefileKeepsCoordinatesAndTimes)
{
    // Y and time are held as text so that the number of decimals is checked along with the value:
    // 5274359.9785 has four, matching precision 4.
    struct Case {
        const char* file;
        const char* firstY;
        const char* firstTime;
        int precision;
    };
    const Case cases[] = {
        {"las/Topography.las", "5274359.9785", "220367380.81868821", 4},
        {"las/file_with_both_wkt_and_geotiff_vlrs.las", "604324.040", "333177920.00000000", 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        OMBRIO_SAMPLE_OR_SKIP(las, c.file);
        ombrio_test::TempDir dir;
        const std::string shp = dir.file("points.shp");
        // Progress receiver without a display: it stores the message text and ignores the other
        // calls.
        struct Quiet : CProcessBase {
            void SetMessage(const char* t) override { Message = t; }
            bool SetPos(double) override { return true; }
            bool StepIt() override { return true; }
            void SetPartCount(int) override {}
            void SetPartOffset(double) override {}
        } progress;
        ASSERT_TRUE(OmbrioIO::LAS2Shp(las, "xyzticr", shp, &progress));
        // Drivers must be registered before GDALOpenEx, which otherwise finds none to open the
        // shapefile with.
        GDALAllRegister();
        std::unique_ptr<GDALDataset> ds(
            static_cast<GDALDataset*>(GDALOpenEx(shp.c_str(), GDAL_OF_VECTOR, nullptr, nullptr, nullptr)));
        ASSERT_TRUE(ds);
        // The layer belongs to ds and must not be freed here. The feature f is owned by the test
        // and, being declared later, is released before ds.
        OGRLayer* layer = ds->GetLayer(0);
        EXPECT_EQ(layer->GetLayerDefn()->GetFieldDefn(1)->GetPrecision(), c.precision);
        // Shapefile feature ids start at 0, so this is the first point written.
        std::unique_ptr<OGRFeature> f(layer->GetFeature(0));
        ASSERT_TRUE(f);
        EXPECT_STREQ(f->GetFieldAsString("Y"), c.firstY);
        EXPECT_STREQ(f->GetFieldAsString("GpsTime"), c.firstTime);
        // ogrinfo counts the features in a separate process, and sed keeps just the number from
        // its "Feature Count" line.
        EXPECT_EQ(layer->GetFeatureCount(), std::stoll(RunCommand("ogrinfo -so -al " + shp + " | sed -n 's/Feature Count: //p'")));
    }
}
