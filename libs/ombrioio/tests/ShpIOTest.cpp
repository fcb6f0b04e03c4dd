// CShpIO on small layers made in the test: writing, reading back, limits and odd layers.
#include "ShpIO.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

#include <gdal_priv.h>
#include <ogrsf_frmts.h>

#include "TestData.h"

using OmbrioIO::CShpIO;

namespace {

// Output of a command line.
using ombrio_test::RunCommand;

// Hands the record arrays for one feature per ring to a CShpIO, as callers do (new[]).
void FillRings(CShpIO& shp, const std::vector<std::vector<std::array<double, 3>>>& rings)
{
    // The pointers are overwritten without freeing what they held, so the CShpIO must still have
    // null arrays. Each inner list becomes one feature, and a point is simply a list of one
    // vertex.
    shp.featureCount = static_cast<int>(rings.size());
    shp.vertexCounts = new unsigned int[rings.size()];
    shp.vertexX = new double*[rings.size()];
    shp.vertexY = new double*[rings.size()];
    shp.vertexZ = new double*[rings.size()];
    for (size_t i = 0; i < rings.size(); ++i) {
        const size_t n = rings[i].size();
        shp.vertexCounts[i] = static_cast<unsigned int>(n);
        shp.vertexX[i] = new double[n];
        shp.vertexY[i] = new double[n];
        shp.vertexZ[i] = new double[n];
        for (size_t k = 0; k < n; ++k) {
            shp.vertexX[i][k] = rings[i][k][0];
            shp.vertexY[i][k] = rings[i][k][1];
            shp.vertexZ[i][k] = rings[i][k][2];
        }
    }
}

// The dataset owns the layer, so the pointer is valid only while ds lives. Returning the struct
// moves ds without moving the dataset itself, which keeps layer usable.
struct MemLayer {
    std::unique_ptr<GDALDataset> ds;
    OGRLayer* layer = nullptr;
};

// An in-memory layer whose features get FIDs 0, 1, ... in the order added.
MemLayer MakeMemLayer(OGRwkbGeometryType type)
{
    // Drivers must be registered before the lookup, or GetDriverByName returns null and the Create
    // call would go through it.
    GDALAllRegister();
    MemLayer m;
    m.ds.reset(GetGDALDriverManager()->GetDriverByName("Memory")->Create("", 0, 0, 0, GDT_Unknown, nullptr));
    m.layer = m.ds->CreateLayer("mem", nullptr, type, nullptr);
    // One field of each kind that the tests expect back as 0, 1 and 2, in this order. CreateField
    // copies the definition, so these locals may go out of scope.
    OGRFieldDefn a("count", OFTInteger), b("value", OFTReal), c("name", OFTString);
    m.layer->CreateField(&a);
    m.layer->CreateField(&b);
    m.layer->CreateField(&c);
    return m;
}

// Takes ownership of the geometry; null adds a feature without one. The FID is the number of
// features already there, so the first gets 0. A failed ASSERT leaves only this helper, not the
// calling test.
void AddFeature(OGRLayer* layer, OGRGeometry* geometry)
{
    OGRFeature f(layer->GetLayerDefn());
    f.SetFID(layer->GetFeatureCount(TRUE));
    if (geometry) f.SetGeometryDirectly(geometry);
    ASSERT_EQ(layer->CreateFeature(&f), OGRERR_NONE);
}

// A closed zigzag ring whose vertex count includes the closing point. For 5 vertices the loop adds
// x offsets 0, 0.01, 0.02 and 0.03 with y offsets 0, 1, 0, 1, and closeRings repeats the first
// point as the fifth. The caller owns the polygon, which owns the ring.
OGRPolygon* Square(double x, double y, int vertices)
{
    auto* ring = new OGRLinearRing;
    for (int k = 0; k < vertices - 1; ++k) ring->addPoint(x + k * 0.01, y + (k % 2));
    ring->closeRings();
    auto* p = new OGRPolygon;
    p->addRingDirectly(ring);
    return p;
}

} // namespace

TEST(CShpIO, StartsEmptyWithNoLayerCount)
{
    CShpIO shp;
    // -1 tells "no file loaded" apart from a file with no layers.
    EXPECT_EQ(shp.GetLayerCount(), -1);
    EXPECT_EQ(shp.featureCount, 0);
    EXPECT_EQ(shp.vertexX, nullptr);
    EXPECT_EQ(shp.wkt, nullptr);
    EXPECT_EQ(shp.dataSource, nullptr);
}

// The boundary ring arrives open; the shapefile must store it closed, or strict readers see an
// empty polygon.
TEST(CShpIO, WriterFileClosesOpenPolygonRings_MendedUnclosedRing)
{
    ombrio_test::TempDir dir;
    const std::string path = dir.file("ring.shp");
    {
        // The inner scope destroys the writer before anything reads the file, so what comes back
        // cannot depend on its memory.
        CShpIO shp;
        shp.geometryKind = OmbrioIO::ShpPolygon;
        shp.fieldCount = 2;
        shp.fieldNames = new std::string[2]{"Area", "Name"};
        shp.fieldKinds = new int[2]{1, 2};
        // Clockwise, as shapefiles store outer rings.
        FillRings(shp, {{{500000, 5000000, 1}, {500000, 5000010, 2}, {500010, 5000010, 3}, {500010, 5000000, 4}}});
        ASSERT_TRUE(shp.WriterFile(path));
    }
    // With this option set to NO, OGR does not accept a ring left open, which would then show as
    // EMPTY or an error. Redirecting stderr brings error messages into the searched text.
    const std::string info =
        RunCommand("ogrinfo --config OGR_GEOMETRY_ACCEPT_UNCLOSED_RING NO -al " + path + " 2>&1");
    EXPECT_EQ(info.find("EMPTY"), std::string::npos) << info;
    EXPECT_EQ(info.find("ERROR"), std::string::npos) << info;
    EXPECT_NE(info.find("POLYGON ((500000 5000000,500000 5000010,500010 5000010,500010 5000000,500000 5000000))"),
              std::string::npos)
        << info;
    EXPECT_NE(info.find("Area: Real"), std::string::npos) << info;
    EXPECT_NE(info.find("Name: String"), std::string::npos) << info;

    CShpIO back;
    ASSERT_TRUE(back.LoadFile(path));
    EXPECT_EQ(back.GetLayerCount(), 1);
    EXPECT_EQ(back.firstLayerGeometryKind, OmbrioIO::ShpPolygon);
    ASSERT_TRUE(back.GetLayerData(back.GetLayerByIndex(0)));
    // The writer was given no layer name, so this one comes from the file name.
    EXPECT_EQ(back.layerName, "ring");
    ASSERT_EQ(back.featureCount, 1);
    // Four points went in and five come back: index 4 is the copy of the first point that the
    // writer added.
    EXPECT_EQ(back.vertexCounts[0], 5u);
    EXPECT_EQ(back.vertexX[0][4], 500000);
    EXPECT_EQ(back.vertexY[0][4], 5000000);
    ASSERT_EQ(back.fieldCount, 2);
    EXPECT_EQ(back.fieldNames[1], "Name");
    EXPECT_EQ(back.fieldKinds[0], 1);
    EXPECT_EQ(back.fieldKinds[1], 2);
    // Entry 2 of the extent is the largest x.
    EXPECT_DOUBLE_EQ(back.extent[2], 500010);
    // No spatial reference was set for writing, so none may appear on loading.
    EXPECT_EQ(back.wkt, nullptr);
}

TEST(CShpIO, WriterFileReplacesAnExistingShapefileAndKeepsItsSpatialReference)
{
    ombrio_test::TempDir dir;
    const std::string path = dir.file("pts.shp");
    OGRSpatialReference utm;
    utm.importFromEPSG(32611);
    char* wkt = nullptr;
    utm.exportToWkt(&wkt);
    // Three features are written first, then one to the same path. Finding one at the end proves
    // replacement: appending would give four, and a refused overwrite would fail the second write.
    for (int features : {3, 1}) {
        CShpIO shp;
        shp.geometryKind = OmbrioIO::ShpPoint;
        shp.layerName = "pts";
        // The buffer from exportToWkt must be released with CPLFree, so each writer gets its own
        // new[] copy, with one extra character for the terminating zero.
        shp.wkt = new char[strlen(wkt) + 1];
        strcpy(shp.wkt, wkt);
        std::vector<std::vector<std::array<double, 3>>> points;
        for (int i = 0; i < features; ++i) points.push_back({{439700.0 + i, 5526500.0, 0}});
        FillRings(shp, points);
        ASSERT_TRUE(shp.WriterFile(path));
    }
    // Freed only here because both rounds of the loop copy from it.
    CPLFree(wkt);
    CShpIO back;
    ASSERT_TRUE(back.LoadFile(path));
    ASSERT_TRUE(back.GetLayerData(back.GetLayerByName("pts")));
    EXPECT_EQ(back.featureCount, 1);
    EXPECT_EQ(back.geometryKind, OmbrioIO::ShpPoint);
    ASSERT_NE(back.wkt, nullptr);
    EXPECT_NE(std::string(back.wkt).find("UTM zone 11N"), std::string::npos);
    ASSERT_NE(back.firstLayerWkt, nullptr);
    // An unknown name and an index past the single layer both give null instead of failing.
    EXPECT_EQ(back.GetLayerByName("nothing"), nullptr);
    EXPECT_EQ(back.GetLayerByIndex(1), nullptr);
}

TEST(CShpIO, WriterFileRefusesUnknownKindAndBadSpatialReference)
{
    ombrio_test::TempDir dir;
    CShpIO kind;
    // A separate object for each refusal keeps one failure from causing the next.
    kind.geometryKind = 7;
    EXPECT_FALSE(kind.WriterFile(dir.file("a.shp")));
    CShpIO srs;
    // Seven letters and the terminating zero fill the eight characters exactly.
    srs.wkt = new char[8]{"garbage"};
    EXPECT_FALSE(srs.WriterFile(dir.file("b.shp")));
    CShpIO folder;
    // The folder is never created, so the file cannot be made there.
    EXPECT_FALSE(folder.WriterFile(dir.file("missing/c.shp")));
}

TEST(CShpIO, LoadFileNeedsTheAttributeTable)
{
    ombrio_test::TempDir dir;
    const std::string path = dir.file("line.shp");
    {
        CShpIO shp;
        shp.geometryKind = OmbrioIO::ShpLineString;
        FillRings(shp, {{{0, 0, 0}, {1, 1, 0}}});
        ASSERT_TRUE(shp.WriterFile(path));
    }
    {
        CShpIO shp;
        ASSERT_TRUE(shp.LoadFile(path));
        EXPECT_EQ(shp.firstLayerGeometryKind, OmbrioIO::ShpLineString);
        ASSERT_TRUE(shp.GetLayerData(shp.GetLayerByIndex(0)));
        // A line keeps its two points; the closing vertex is added for polygons only.
        EXPECT_EQ(shp.vertexCounts[0], 2u);
    }
    // The same path loaded a moment ago, so the missing .dbf is the only possible cause of the
    // refusal below.
    std::filesystem::remove(dir.file("line.dbf"));
    CShpIO shp;
    testing::internal::CaptureStdout();
    EXPECT_FALSE(shp.LoadFile(path));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Cannot open " + path + " exiting........\n");
    // A null layer, as the lookups return for a bad name or index, is refused rather than
    // dereferenced.
    EXPECT_FALSE(shp.GetLayerData(nullptr));
}

// Features × total vertices and the feature count are both capped at 500,000.
TEST(CShpIO, GetLayerDataLimits)
{
    struct Case {
        const char* name;
        OGRwkbGeometryType type;
        int features;
        int verticesOfFirst; // the others: 0 (no geometry) or the same for polygons
        bool allSame;
        bool loads;
    };
    // The limits are inclusive. 1000 features x 501 vertices = 501,000 is refused, while 100 x
    // 5000 = 500,000 loads. The product does not bind point layers: 500,000 points load, and only
    // one more feature is too many.
    const Case cases[] = {
        {"1000 polygons, 501 vertices in all", wkbPolygon, 1000, 501, false, false},
        {"100 polygons, 5000 vertices in all", wkbPolygon, 100, 50, true, true},
        {"500000 points", wkbPoint, 500000, 1, true, true},
        {"500001 points", wkbPoint, 500001, 1, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MemLayer m = MakeMemLayer(c.type);
        for (int i = 0; i < c.features; ++i) {
            // Stays null for the later features of the first case, so they raise the feature count
            // but add no vertices. AddFeature takes over whatever is made here.
            OGRGeometry* g = nullptr;
            if (i == 0 || c.allSame)
                g = c.type == wkbPoint ? static_cast<OGRGeometry*>(new OGRPoint(i, 2 * i, 3))
                                       : Square(i, 0, c.verticesOfFirst);
            AddFeature(m.layer, g);
        }
        CShpIO shp;
        EXPECT_EQ(shp.GetLayerData(m.layer), c.loads);
        if (!c.loads) {
            // A refused layer must leave no vertex arrays behind, so there is nothing further to
            // compare.
            EXPECT_EQ(shp.vertexX, nullptr);
            continue;
        }
        ASSERT_EQ(shp.featureCount, c.features);
        EXPECT_EQ(shp.vertexCounts[c.features - 1], static_cast<unsigned>(c.verticesOfFirst));
        if (c.type == wkbPoint) {
            // Point i was placed at (i, 2i, 3), so the last feature shows that the order and all
            // ordinates survive up to the limit.
            EXPECT_EQ(shp.vertexY[c.features - 1][0], 2.0 * (c.features - 1));
            EXPECT_EQ(shp.vertexZ[c.features - 1][0], 3.0);
        }
    }
}

// Multi-part first features, mixed kinds and empty layers load their fields without a crash.
TEST(CShpIO, OddLayersLoadFieldsWithoutVertices_MendedNoFeatureZero)
{
    {
        SCOPED_TRACE("multipolygon layer");
        MemLayer m = MakeMemLayer(wkbMultiPolygon);
        auto* mp = new OGRMultiPolygon;
        mp->addGeometryDirectly(Square(0, 0, 5));
        AddFeature(m.layer, mp);
        CShpIO shp;
        // Set beforehand to show that a multipolygon first feature leaves the kind as it was.
        shp.geometryKind = OmbrioIO::ShpLineString;
        ASSERT_TRUE(shp.GetLayerData(m.layer));
        EXPECT_EQ(shp.fieldCount, 3);
        EXPECT_EQ(shp.fieldNames[2], "name");
        EXPECT_EQ(shp.fieldKinds[0], 0);
        EXPECT_EQ(shp.geometryKind, OmbrioIO::ShpLineString);
        ASSERT_EQ(shp.featureCount, 1);
        EXPECT_EQ(shp.vertexCounts[0], 0u);
    }
    {
        SCOPED_TRACE("a multipolygon among polygons");
        // An unknown layer type lets polygons, a multipolygon and a feature without geometry share
        // one layer.
        MemLayer m = MakeMemLayer(wkbUnknown);
        AddFeature(m.layer, Square(0, 0, 4));
        auto* mp = new OGRMultiPolygon;
        mp->addGeometryDirectly(Square(5, 5, 6));
        AddFeature(m.layer, mp);
        AddFeature(m.layer, nullptr);
        AddFeature(m.layer, Square(9, 9, 7));
        CShpIO shp;
        testing::internal::CaptureStdout();
        ASSERT_TRUE(shp.GetLayerData(m.layer));
        // The message names the multipolygon by its FID, 1, the second feature added.
        EXPECT_NE(testing::internal::GetCapturedStdout().find("Feature 1"), std::string::npos);
        EXPECT_EQ(shp.geometryKind, OmbrioIO::ShpPolygon);
        ASSERT_EQ(shp.featureCount, 4);
        EXPECT_EQ(shp.vertexCounts[0], 4u);
        EXPECT_EQ(shp.vertexCounts[1], 0u);
        EXPECT_EQ(shp.vertexCounts[2], 0u);
        EXPECT_EQ(shp.vertexCounts[3], 7u);
        // Vertex 6 of 7 is the closing copy of the first, at x = 9. The two features without
        // vertices before it must not shift its index.
        EXPECT_EQ(shp.vertexX[3][6], 9);
    }
    {
        SCOPED_TRACE("empty shapefile");
        ombrio_test::TempDir dir;
        const std::string path = dir.file("empty.shp");
        {
            CShpIO writer;
            writer.geometryKind = OmbrioIO::ShpPolygon;
            ASSERT_TRUE(writer.WriterFile(path));
        }
        CShpIO shp;
        // A value set in advance shows that LoadFile leaves the kind alone when the layer has no
        // feature.
        shp.firstLayerGeometryKind = 1;
        ASSERT_TRUE(shp.LoadFile(path));
        EXPECT_EQ(shp.firstLayerGeometryKind, 1);
        ASSERT_TRUE(shp.GetLayerData(shp.GetLayerByIndex(0)));
        EXPECT_EQ(shp.featureCount, 0);
    }
}
