#include "LasWkt.h"

#include "EpsgWkt.h"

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
    if (size) std::memcpy(r.data.data(), data, size);
    return r;
}

VariableLengthRecord WktRecord(const std::string& wkt)
{
    std::string text = wkt;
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
    return KeyRecord({1, 1, 0, 2, 1024, 0, 1, uint16_t(key == 3072 ? 1 : 2), key, 0, 1, code});
}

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
    otherUser.userId = "SomethingElse";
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
    h.srs.records = {KeyRecord({1, 1, 0, 40, 1024, 0, 1, 1, 3072, 0, 1, 32617})};
    EXPECT_EQ(EpsgOf(LasWkt(h)), 32617);
}
