/*
 * Builds LAS headers in memory from WKT and GeoTIFF key records and checks the coordinate system
 * LasWkt finds in them. The helpers make the records, a test puts them into a header's
 * srs.records, and EpsgOf turns the resulting text back into a code, so that results are compared
 * as systems and not by their spelling. The last test covers the comparison and naming of systems,
 * which work on WKT texts alone.
 */
#include "LasWkt.h"

#include "EpsgWkt.h"

#include <cpl_conv.h>
#include <ogr_spatialref.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using OmbrioIO::LasWkt;
using OmbrioIO::PointHeader;
using OmbrioIO::VariableLengthRecord;
using ombrio_test::EpsgWkt;

namespace {

VariableLengthRecord Record(uint16_t id, const void* data, size_t size)
{
    VariableLengthRecord r;
    r.userId = "LASF_Projection";
    r.recordId = id;
    r.data.resize(size);
    // An empty vector may give a null pointer, which memcpy must not get even for zero bytes.
    if (size) std::memcpy(r.data.data(), data, size);
    return r;
}

VariableLengthRecord WktRecord(const std::string& wkt)
{
    std::string text = wkt;
    // The stored text ends with a null byte, and size() then counts it into the record.
    text.push_back('\0');
    return Record(2112, text.data(), text.size());
}

VariableLengthRecord KeyRecord(std::vector<uint16_t> keys)
{
    return Record(34735, keys.data(), keys.size() * 2);
}

// A key directory with one key: ProjectedCSTypeGeoKey (3072) or GeographicTypeGeoKey (2048).
VariableLengthRecord EpsgKeys(uint16_t key, uint16_t code)
{
    // Four header numbers (version, revision, minor revision, key count) come before four for each
    // key: id, location, count, value. Key 1024 is the model type, 1 for projected and 2 for
    // geographic. EpsgKeys(3072, 2949) thus ends in 3072, 0, 1, 2949.
    return KeyRecord({1, 1, 0, 2, 1024, 0, 1, uint16_t(key == 3072 ? 1 : 2), key, 0, 1, code});
}

// Gives -1 for an empty or unreadable text and 0 for a system without a code, so a failed case
// shows which of the two happened.
int EpsgOf(const std::string& wkt)
{
    OGRSpatialReference srs;
    if (wkt.empty() || srs.importFromWkt(wkt.c_str()) != OGRERR_NONE) return -1;
    srs.AutoIdentifyEPSG();
    const char* code = srs.GetAuthorityCode(nullptr);
    return code ? std::atoi(code) : 0;
}

} // namespace

// Which record gives the coordinate system, and what unreadable records give.
TEST(LasWkt, TakesTheWktRecordElseTheGeoTiffKeysElseNothing)
{
    struct Case {
        const char* name;
        std::vector<VariableLengthRecord> records;
        int epsg; // -1: empty result
    };
    VariableLengthRecord otherUser = WktRecord(EpsgWkt(32611));
    // The WKT itself is good, so an empty result can come from the user id alone.
    otherUser.userId = "SomethingElse";
    // The directory cut short announces five keys and stops after the first id. The one of another
    // version is complete apart from its leading 2.
    const Case cases[] = {
        {"wkt record", {WktRecord(EpsgWkt(32611))}, 32611},
        {"projected key", {EpsgKeys(3072, 2949)}, 2949},
        {"geographic key", {EpsgKeys(2048, 4326)}, 4326},
        {"wkt wins over keys", {EpsgKeys(3072, 2949), WktRecord(EpsgWkt(32611))}, 32611},
        {"unreadable wkt falls back to keys", {WktRecord("not a wkt"), EpsgKeys(3072, 2949)}, 2949},
        {"no records", {}, -1},
        {"records of another user", {otherUser}, -1},
        {"unreadable wkt alone", {WktRecord("PROJCS[broken")}, -1},
        {"key directory cut short", {KeyRecord({1, 1, 0, 5, 3072})}, -1},
        {"key directory of another version", {KeyRecord({2, 1, 0, 1, 3072, 0, 1, 32611})}, -1},
        {"empty key record", {KeyRecord({})}, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PointHeader h;
        h.srs.records = c.records;
        const std::string wkt = LasWkt(h);
        if (c.epsg < 0) {
            EXPECT_EQ(wkt, "");
        } else {
            EXPECT_EQ(EpsgOf(wkt), c.epsg) << wkt;
        }
    }
}

// A key count larger than the keys present reads the keys that are there.
TEST(LasWkt, KeyCountBeyondTheRecordReadsTheKeysPresent)
{
    PointHeader h;
    // Forty keys are announced, but the twelve numbers hold the header and two keys; the second
    // gives the code.
    h.srs.records = {KeyRecord({1, 1, 0, 40, 1024, 0, 1, 1, 3072, 0, 1, 32617})};
    EXPECT_EQ(EpsgOf(LasWkt(h)), 32617);
}

// Coordinate systems compare as OGR finds them, not as texts; an undeclared one compares with
// nothing. Names are the systems' short ones.
TEST(LasWkt, CoordinateSystemsCompareAsSystemsAndGiveTheirNames)
{
    // Writes the system in the newer WKT form, so the same system can be compared across two
    // spellings. The text is allocated by GDAL and has to be freed with CPLFree after it is
    // copied.
    const auto wkt2 = [](int code) {
        OGRSpatialReference srs;
        srs.importFromEPSG(code);
        char* text = nullptr;
        const char* options[] = {"FORMAT=WKT2_2019", nullptr};
        srs.exportToWkt(&text, options);
        const std::string s = text ? text : "";
        CPLFree(text);
        return s;
    };
    // A key-directory WKT (no authority) for the same system as a full EPSG one.
    PointHeader keyed;
    keyed.srs.records = {EpsgKeys(3072, 3005)};
    const struct {
        const char* name;
        std::string a, b;
        bool differ;
    } cases[] = {
        {"one system in WKT1 and WKT2", EpsgWkt(32611), wkt2(32611), false},
        {"from GeoTIFF keys and from EPSG", LasWkt(keyed), EpsgWkt(3005), false},
        {"two zones", EpsgWkt(32611), EpsgWkt(32610), true},
        {"projected and its geographic base", EpsgWkt(32611), EpsgWkt(4326), true},
        {"one undeclared", "", EpsgWkt(32611), false},
        {"one unreadable", "PROJCS[broken", EpsgWkt(32611), false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(OmbrioIO::CoordinateSystemsDiffer(c.a, c.b), c.differ) << c.name;
        // The swapped call checks that the order of the two texts makes no difference.
        EXPECT_EQ(OmbrioIO::CoordinateSystemsDiffer(c.b, c.a), c.differ) << c.name;
    }
    EXPECT_EQ(OmbrioIO::CoordinateSystemName(EpsgWkt(3005)), "NAD83 / BC Albers");
    EXPECT_EQ(OmbrioIO::CoordinateSystemName(wkt2(32611)), "WGS 84 / UTM zone 11N");
    // A text that cannot be read as a system comes back as it was given.
    EXPECT_EQ(OmbrioIO::CoordinateSystemName("not a wkt"), "not a wkt");
}
