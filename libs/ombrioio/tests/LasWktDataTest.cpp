#include "LASIO.h"
#include "LasWkt.h"

#include "TestData.h"

#include <ogr_spatialref.h>

#include <gtest/gtest.h>

#include <string>

namespace {

std::string Authority(const std::string& wkt)
{
    OGRSpatialReference srs;
    if (srs.importFromWkt(wkt.c_str()) != OGRERR_NONE) return "unreadable";
    srs.AutoIdentifyEPSG();
    const char* code = srs.GetAuthorityCode(nullptr);
    return code ? code : "";
}

} // namespace

// The sample files' coordinate systems as their README states them.
TEST(LasWktData, SampleFilesGiveTheirCoordinateSystems)
{
    struct Case {
        const char* file;
        const char* epsg; // empty: no coordinate system
    };
    const Case cases[] = {
        {"las/Megaplot.las", "26917"},     // GeoTIFF keys, NAD83 / UTM 17N
        {"las/Topography.las", "2949"},    // GeoTIFF key
        {"las/bcts_1.las", "3005"},        // keys and WKT, NAD83 / BC Albers
        {"las/Topography2016.las", ""},
        {"formats/dbh.las", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        OMBRIO_SAMPLE_OR_SKIP(path, c.file);
        OmbrioIO::CLASIO las;
        ASSERT_TRUE(las.LoadFile(path));
        const std::string wkt = OmbrioIO::LasWkt(las.header);
        if (*c.epsg == '\0') {
            EXPECT_EQ(wkt, "");
        } else {
            EXPECT_EQ(Authority(wkt), c.epsg) << wkt;
        }
    }
}
