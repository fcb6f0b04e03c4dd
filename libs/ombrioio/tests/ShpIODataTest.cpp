// CShpIO on the sample shapefiles: polygon and point layers with their fields and vertices.
#include "ShpIO.h"

#include <gtest/gtest.h>

#include <string>

#include "TestData.h"

using OmbrioIO::CShpIO;

// LoadFile alone must fill the firstLayer fields, so these are checked first; the field and vertex
// arrays are read only after GetLayerData has run on the layer.
TEST(CShpIOData, SampleLayersLoadWithFieldsAndVertices)
{
    // Field kinds are 0 for integer, 1 for real and 2 for text, as the layers made in
    // ShpIOTest.cpp show.
    struct Case {
        const char* file;
        int kind;
        std::vector<std::string> fields;
        std::vector<int> kinds;
        std::vector<unsigned> vertices; // per feature; a multipolygon feature loads none
        double minX, maxY;
        double firstX, firstY;
    };
    const Case cases[] = {
        {"vector/lake_polygons_UTM17.shp", OmbrioIO::ShpPolygon, {"TYPE_TEXT", "LAKENAME_1"}, {2, 2}, {106},
         684645.6, 5018303.0, 684645.6, 5017808.88007597},
        {"vector/kootenayBlocks.shp", OmbrioIO::ShpPolygon, {"BlockID", "Shape_Leng", "Shape_Area"}, {0, 1, 1},
         {57, 0, 27}, 439689.0593, 5526562.5251, 439707.908, 5526529.7056},
        {"vector/efi_plot.shp", OmbrioIO::ShpPoint, {"IDPEP", "VOI"}, {2, 1}, {1, 1, 1, 1, 1}, 684838.916461808,
         5017958.07243074, 684976.639267082, 5017820.64452631},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        OMBRIO_SAMPLE_OR_SKIP(path, c.file);
        CShpIO shp;
        ASSERT_TRUE(shp.LoadFile(path));
        EXPECT_EQ(shp.GetLayerCount(), 1);
        EXPECT_EQ(shp.firstLayerGeometryKind, c.kind);
        // Entry 0 of the extent is the smallest x and entry 3 the largest y; the tolerance allows
        // for table values given with few decimals.
        EXPECT_NEAR(shp.firstLayerExtent[0], c.minX, 1e-4);
        EXPECT_NEAR(shp.firstLayerExtent[3], c.maxY, 1e-4);
        ASSERT_NE(shp.firstLayerWkt, nullptr);
        ASSERT_TRUE(shp.GetLayerData(shp.GetLayerByIndex(0)));
        EXPECT_EQ(shp.geometryKind, c.kind);
        // ASSERT rather than EXPECT: the loop below indexes the expected lists by the loaded
        // count, so a larger count would read past their end.
        ASSERT_EQ(shp.fieldCount, static_cast<int>(c.fields.size()));
        for (int i = 0; i < shp.fieldCount; ++i) {
            EXPECT_EQ(shp.fieldNames[i], c.fields[i]);
            EXPECT_EQ(shp.fieldKinds[i], c.kinds[i]);
        }
        ASSERT_EQ(shp.featureCount, static_cast<int>(c.vertices.size()));
        for (int i = 0; i < shp.featureCount; ++i) EXPECT_EQ(shp.vertexCounts[i], c.vertices[i]) << "feature " << i;
        // The expected first features have 106, 57 and 1 vertices, so vertex 0 exists in each
        // case.
        EXPECT_DOUBLE_EQ(shp.vertexX[0][0], c.firstX);
        EXPECT_DOUBLE_EQ(shp.vertexY[0][0], c.firstY);
        // With 106 or 57 vertices, last is 105 or 56; a count of 0 would wrap the unsigned
        // subtraction.
        if (c.kind == OmbrioIO::ShpPolygon) {
            // Rings come back closed, as stored.
            const unsigned last = shp.vertexCounts[0] - 1;
            EXPECT_EQ(shp.vertexX[0][last], shp.vertexX[0][0]);
            EXPECT_EQ(shp.vertexY[0][last], shp.vertexY[0][0]);
        }
    }
}
