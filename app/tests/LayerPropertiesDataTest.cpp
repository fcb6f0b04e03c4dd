// The Properties rows of real sample files.
#include "MainWindow.h"
#include "TestData.h"
#include "ui_MainWindow.h"
#include "PropertyRows.h"

#include <QTableWidget>
#include <gtest/gtest.h>

namespace {

// Rows compared one by one; an entry ending in "*" only fixes the start of the value.
void ExpectRows(const QStringList& actual, const QString& path, const QStringList& expected)
{
    // The extra row is the File row, which the callers leave out of their lists. The count must
    // hold before the loop reads actual[i + 1], and it also catches surplus rows.
    ASSERT_EQ(actual.size(), expected.size() + 1);
    EXPECT_EQ(actual[0], "File=" + path);
    for (int i = 0; i < expected.size(); ++i) {
        // The star is cut off before the comparison, so "PROJCS*" accepts any value of that row
        // that starts with PROJCS.
        if (expected[i].endsWith('*'))
            EXPECT_TRUE(actual[i + 1].startsWith(expected[i].chopped(1))) << actual[i + 1].toStdString();
        else
            EXPECT_EQ(actual[i + 1], expected[i]);
    }
}

TEST(LayerPropertiesData, LasFile)
{
    // Declares las with the path of the sample, or skips the test where the sample is not
    // available.
    OMBRIO_SAMPLE_OR_SKIP(las, "las/Topography.las");
    MainWindow w(nullptr, {"Ombrio"});
    const QString path = QString::fromStdString(las);
    // The rows are read from the window afterwards, so a failure to show them must end the test
    // here.
    ASSERT_TRUE(w.ShowLayerProperties(path));
    // The counts by return add up to 73402, one less than the number of records, so neither row
    // can be computed from the other. Likewise the data starts 297 - 227 = 70 bytes after the
    // header while the padding is 0.
    ExpectRows(Rows(w), path,
               {"Version=1.2", "Source ID=0", "Reserved=1", "Project ID=00000000-0000-0000-0000-000000000000",
                "System ID=", "Generating Software=rlas R package", "File Creation Day/Year=0/2018",
                "Header Byte Size=227", "Data Offset=297", "Header Padding=0", "Point Data Format=1",
                "Number of Point Records=73403", "Compressed=False",
                "Number of Points by Return=53538 15828 3569 451 16", "Scale Factor X=0.00025", "Scale Factor Y=0.00025",
                "Scale Factor Z=0.00025", "Offset X=270000.00", "Offset Y=5270000.00", "Offset Z=0.00",
                "Min X=273357.14", "Min Y=5274357.14", "Min Z=788.99", "Max X=273642.86", "Max Y=5274642.85",
                "Max Z=829.76", "Spatial Reference=PROJCS[\"NAD83(CSRS) / MTM zone 7\"*"});
}

TEST(LayerPropertiesData, Rasters)
{
    // Both samples are looked up before any check, so the lack of one skips the whole test.
    OMBRIO_SAMPLE_OR_SKIP(dsm, "raster/bcts_dsm_5m.tif");
    OMBRIO_SAMPLE_OR_SKIP(dem, "raster/Topography2016_dem.tif");
    MainWindow w(nullptr, {"Ombrio"});
    ASSERT_TRUE(w.ShowLayerProperties(QString::fromStdString(dsm)));
    ExpectRows(Rows(w), QString::fromStdString(dsm),
               {"Driver=GTiff", "Width=42", "Height=213", "BandCount=1", "Data Type=Float", "Spatial Reference=PROJCS*",
                "Upper Left X=885020.00", "Upper Left Y=630220.00", "X Pixel Size=5.00", "Y Pixel Size=5.00"});
    // The same window shows the second raster, whose rows must replace those of the first;
    // leftovers would break the row count.
    ASSERT_TRUE(w.ShowLayerProperties(QString::fromStdString(dem)));
    // Without a star the empty spatial reference is compared exactly: the row must be present with
    // nothing after the equals sign.
    ExpectRows(Rows(w), QString::fromStdString(dem),
               {"Driver=GTiff", "Width=350", "Height=300", "BandCount=1", "Data Type=Integer", "Spatial Reference=",
                "Upper Left X=684800.50", "Upper Left Y=5018300.50", "X Pixel Size=1.00", "Y Pixel Size=1.00"});
}

TEST(LayerPropertiesData, TablesAndShapefiles)
{
    OMBRIO_SAMPLE_OR_SKIP(csv, "table/quatre_montagnes.csv");
    OMBRIO_SAMPLE_OR_SKIP(points, "vector/efi_plot.shp");
    OMBRIO_SAMPLE_OR_SKIP(lake, "vector/lake_polygons_UTM17.shp");
    MainWindow w(nullptr, {"Ombrio"});
    // A table has only two rows besides File, so the six of the shapefile shown next also test
    // that the list grows again.
    ASSERT_TRUE(w.ShowLayerProperties(QString::fromStdString(csv)));
    ExpectRows(Rows(w), QString::fromStdString(csv), {"Row Count=96", "Column Count=76"});

    ASSERT_TRUE(w.ShowLayerProperties(QString::fromStdString(points)));
    ExpectRows(Rows(w), QString::fromStdString(points),
               {"Geometry Type=Point", "Spatial Reference=PROJCS*", "Min X=684838.92", "Min Y=5017795.88",
                "Max X=684976.64", "Max Y=5017958.07"});
    ASSERT_TRUE(w.ShowLayerProperties(QString::fromStdString(lake)));
    // Both shapefiles give the same six rows, with the two minimum values before the two maximum
    // values.
    ExpectRows(Rows(w), QString::fromStdString(lake),
               {"Geometry Type=Polygon", "Spatial Reference=PROJCS*", "Min X=684645.60", "Min Y=5017647.00",
                "Max X=685634.50", "Max Y=5018303.00"});
}

} // namespace
