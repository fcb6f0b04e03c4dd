// The plan-layer loaders on the real rasters, shapefiles and tables.
#include "ModalResponder.h"
#include "RasterIO.h"
#include "ScenceControl.h"
#include "ShpIO.h"
#include "TestData.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// Every case gets a fresh scene, so its limits can only come from its own file. DisplayMode 2 is
// the raster view, 1 the shapefile view and 3 the table view.
TEST(SceneLayersData, RealRasters)
{
    const struct {
        const char* file;
        int w, h;
        float lowAtLeast, highAtMost; // the stretch lies within the file's real values
    } cases[] = {{"raster/Topography2016_dem.tif", 350, 300, 420, 489},
                 {"raster/bcts_dsm_5m.tif", 42, 213, 326.5f, 418.5f},  // Float32, NaN no-data
                 {"raster/kootenayCHM.tif", 287, 218, 0.0f, 13.5f}}; // Float64, -1.7e308 no-data
    for (const auto& c : cases) {
        OMBRIO_SAMPLE_OR_SKIP(path, c.file);
        ScenceControl scene;
        ombrio_test::ModalResponder responder;
        scene.LoadRasterFile(QString::fromStdString(path));
        ASSERT_EQ(scene.DisplayMode, 2) << c.file;
        EXPECT_TRUE(responder.seen.isEmpty()) << c.file;
        EXPECT_EQ(scene.RasterWidth, c.w);
        EXPECT_EQ(scene.RasterHeight, c.h);
        // The bounds are one-sided: a no-data value such as -1.7e308 taken into the stretch would
        // pull RasterLow under lowAtLeast, and a NaN limit fails these comparisons too.
        EXPECT_GE(scene.RasterLow, c.lowAtLeast) << c.file;
        EXPECT_LE(scene.RasterHigh, c.highAtMost) << c.file;
        EXPECT_LT(scene.RasterLow, scene.RasterHigh) << c.file;
        // An extent of zero or NaN would show up here as a scale that is not finite.
        EXPECT_TRUE(std::isfinite(scene.ScaleRate));
    }
}

TEST(SceneLayersData, RealShapefiles)
{
    const struct {
        const char* file;
        int kind, features;
    } cases[] = {{"vector/lake_polygons_UTM17.shp", OmbrioIO::ShpPolygon, 1},
                 {"vector/kootenayBlocks.shp", OmbrioIO::ShpPolygon, 3},
                 {"vector/efi_plot.shp", OmbrioIO::ShpPoint, 5}};
    for (const auto& c : cases) {
        OMBRIO_SAMPLE_OR_SKIP(path, c.file);
        ScenceControl scene;
        ombrio_test::ModalResponder responder;
        scene.LoadShapeFile(QString::fromStdString(path));
        ASSERT_EQ(scene.DisplayMode, 1) << c.file;
        // Fatal, because the lines below dereference the layer.
        ASSERT_NE(scene.VectorLayer, nullptr);
        EXPECT_EQ(scene.VectorLayer->geometryKind, c.kind) << c.file;
        EXPECT_EQ(scene.VectorLayer->featureCount, c.features) << c.file;
        // Elements 0 and 2 are the two X ends of the extent, so half their sum is the centre; the
        // sum is formed in double and cast only for the float comparison.
        const double* e = scene.VectorLayer->firstLayerExtent;
        EXPECT_FLOAT_EQ(scene.VectorCentreX, static_cast<float>((e[0] + e[2]) * 0.5));
    }
}

TEST(SceneLayersData, RealTables)
{
    OMBRIO_SAMPLE_OR_SKIP(efi, "table/efi_plot.csv");
    ScenceControl scene;
    ombrio_test::ModalResponder responder;
    // Queued before the load, because LoadTableFile asks for the columns in a modal dialog and
    // goes on only once that is answered.
    responder.push(ombrio_test::ModalResponder::accept()); // columns X and Y by default
    scene.LoadTableFile(QString::fromStdString(efi));
    ASSERT_EQ(scene.DisplayMode, 3);
    EXPECT_EQ(scene.TableRows.size(), 5u);
    EXPECT_GT(scene.TableCentreX, 684000.0f);
    EXPECT_GT(scene.TableCentreY, 5017000.0f);
}

} // namespace
