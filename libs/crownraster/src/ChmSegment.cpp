/*
 * Turns a canopy height raster into a table of trees. Once raster_input has loaded the raster,
 * seed_location reads a window of heights, has SegmentImage grow the crowns, writes labels and
 * mask as working rasters, polygonizes them and lets CHMSegmentSHP append the rows. A small raster
 * is a single window; a large one is cut into tiles whose windows overlap, with each tile keeping
 * the trees of its own core. The working files are written again for each tile, and failures go
 * through Fail.
 */
#include "ChmSegment.h"

#include "CProcessBase.h"
#include "PathChecks.h"
#include "CrownImage.h"
#include "RasterVectorOps.h"

#include <gdal_priv.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iomanip>
#include <iostream>
#include <string>
#include <vector>

namespace {

constexpr int64_t kWholeRasterCells = 1000000;
constexpr int kTile = 1000;
constexpr int kMargin = 10;
// Keeps a strip of 1 to 3 cells from being segmented as a tile of its own.
constexpr int kShortestTile = 4; // a shorter remainder joins the tile before it
constexpr int64_t kMaxTiles = 1000000;

// Whether band 1 holds signed bytes: GDAL marks them as bytes with PIXELTYPE=SIGNEDBYTE.
bool SignedBytes(OmbrioIO::CRasterIO& raster)
{
    // The type code is the same for signed and unsigned bytes, so the metadata has to decide;
    // without it a sample of -1 would be read as 255.
    GDALDataset* ds = raster.GetGDALDataset();
    GDALRasterBand* band = ds ? ds->GetRasterBand(1) : nullptr;
    const char* pixelType = band ? band->GetMetadataItem("PIXELTYPE", "IMAGE_STRUCTURE") : nullptr;
    return pixelType && std::strcmp(pixelType, "SIGNEDBYTE") == 0;
}

// Samples of band 1 of a window, converted to 32-bit floats from the raster's own type.
bool ReadHeights(OmbrioIO::CRasterIO& raster, int x, int y, int w, int h, std::vector<float>& out)
{
    const size_t cells = size_t(w) * size_t(h);
    // The buffer is sized by the raster's own sample type, since the block is read unconverted; a
    // type without a size is refused before the multiplication.
    const int bytes = GDALGetDataTypeSizeBytes(raster.dataType);
    if (bytes < 1) return false;
    std::vector<unsigned char> buffer(cells * size_t(bytes));
    if (!raster.GetRasterGrayBlock(1, x, y, w, h, buffer.data())) return false;
    out.resize(cells);
    const auto convert = [&](auto sample) {
        using T = decltype(sample);
        for (size_t i = 0; i < cells; ++i) {
            T v;
            // Copies the bytes because the buffer is untyped storage; reading it through a T
            // pointer would break the aliasing rules.
            std::memcpy(&v, buffer.data() + i * sizeof(T), sizeof(T));
            out[i] = float(v);
        }
    };
    switch (raster.dataType) {
    case GDT_Byte:
        if (SignedBytes(raster)) convert(int8_t());
        else convert(uint8_t());
        break;
    case GDT_UInt16: convert(uint16_t()); break;
    case GDT_Int16: convert(int16_t()); break;
    case GDT_UInt32: convert(uint32_t()); break;
    case GDT_Int32: convert(int32_t()); break;
    case GDT_Float32: convert(float()); break;
    case GDT_Float64: convert(double()); break;
    // Other types, such as the complex ones, have no single height per cell.
    default: return false;
    }
    return true;
}

// A working Float32 raster on the window's georeferencing and the CHM's coordinate system.
bool WriteWorkingRaster(const std::string& path, int w, int h, const double* geoTransform, const char* projection,
                        std::vector<float>& values, const double* noData)
{
    OmbrioIO::CRasterIO out;
    std::copy(geoTransform, geoTransform + 6, out.geoTransform);
    // An empty projection string is passed on as null, the same as a missing one.
    out.projection = projection && *projection ? projection : nullptr;
    if (!out.Createfile(path, w, h, 1, GDT_Float32, "GTiff")) return false;
    if (noData && out.GetGDALDataset()->GetRasterBand(1)->SetNoDataValue(*noData) != CE_None) return false;
    return out.WriteRasterBlock(1, 0, 0, w, h, values.data());
}

// Core [begin, end) of tile i of n along an axis of `size` cells; false for a tile whose
// remainder is too short to stand alone (it belongs to the tile before).
bool TileCore(int i, int n, int size, int& begin, int& end)
{
    // With 2002 cells there are n = 3 tiles: tile 2 would hold 2 cells and is refused, and tile 1
    // sees this and extends its end from 2000 to 2002. With exactly 2000 cells tile 2 is empty and
    // refused the same way. Tile 0 is never refused, so a raster 3 cells wide still gets its one
    // column of tiles.
    begin = i * kTile;
    end = std::min(begin + kTile, size);
    if (i > 0 && end - begin < kShortestTile) return false;
    if (i + 1 < n) {
        const int nextEnd = std::min((i + 1) * kTile + kTile, size);
        if (nextEnd - (i + 1) * kTile < kShortestTile) end = nextEnd;
    }
    return true;
}

// Says why the run stops: on the console with the file concerned, and as the progress
// message, where the dialog finds it for the user. Always false.
bool Fail(CProcessBase* progress, const std::string& why, const std::string& file = {})
{
    std::cout << why << (file.empty() ? "" : " " + file) << std::endl;
    if (progress) progress->SetMessage(why.c_str());
    return false;
}

} // namespace

Cchm_segment::Cchm_segment() : minHeight(2.0f), maxHeight(150.0f), reserved1(0), reserved2(0) {}

Cchm_segment::~Cchm_segment() = default;

bool Cchm_segment::raster_input()
{
    // The georeferencing is checked after loading because it comes from the file. On refusal the
    // raster stays loaded, so callers must heed the result.
    if (!raster.LoadFile(chmPath)) return false;
    // Crowns are grown over rows and columns taken as south and east.
    const std::string refusal = OmbrioIO::NorthUpRefusal(chmPath, raster.geoTransform);
    if (refusal.empty()) return true;
    std::cout << refusal << std::endl;
    return false;
}

bool Cchm_segment::raster_to_shp()
{
    return true;
}

bool Cchm_segment::delte_shp()
{
    return true;
}

// The order matters: paths are settled and compared before the table is opened, as opening
// truncates it, and the header is written before any window so that its end can later tell whether
// rows followed. A failed or cancelled run leaves the table file behind.
bool Cchm_segment::seed_location(CProcessBase* progress)
{
    try {
        // The corrected limits are stored in the members, so the caller finds the changed values
        // after the run.
        if (minHeight < 0) minHeight = 2.0f;
        if (maxHeight > 150) maxHeight = 150.0f;
        if (minHeight > maxHeight) std::swap(minHeight, maxHeight);

        if (!raster.GetGDALDataset() || raster.width < 1 || raster.height < 1)
            return Fail(progress, "No canopy height raster is loaded.");
        const int width = raster.width;
        const int height = raster.height;
        // The product is taken in 64 bits because width * height can overflow an int. A raster of
        // exactly 1000 x 1000 cells still runs whole.
        const bool tiled = int64_t(width) * height > kWholeRasterCells;
        if (!tiled) {
            labelPath = csvPath + ".tif";
            shpPath = csvPath + ".shp";
            maskPath = csvPath + "masktemp.tif";
        }
        // No output may replace the raster being read, or another output.
        const std::string* outputs[] = {&csvPath, &labelPath, &maskPath, &shpPath};
        // Each output is compared with the input and with the outputs before it, which covers
        // every pair once.
        for (size_t i = 0; i < 4; ++i) {
            bool clash = PathChecks::SameFile(*outputs[i], chmPath);
            for (size_t j = 0; j < i; ++j) clash = clash || PathChecks::SameFile(*outputs[i], *outputs[j]);
            if (clash) return Fail(progress, "An output would overwrite another file of the run:", *outputs[i]);
        }

        std::ofstream table(csvPath, std::ios::out | std::ios::trunc);
        if (!table) return Fail(progress, "Cannot create the tree table.", csvPath);
        table << std::fixed << std::setprecision(2);
        table << "TreeLocationX,TreeLocationY,TreeHeight,CrownDiameter,CrownArea\n";
        table.flush();
        // Remembered so that the end can tell a table with rows from a bare header without
        // counting trees.
        const std::streampos headerEnd = table.tellp();

        // Silent in a tiled run, where StepIt drives the progress and fractions of one window
        // would make it jump back.
        const std::function<void(double)> mark = [&](double f) {
            if (progress && !tiled) progress->SetPos(f);
        };
        const char* projection = raster.projection;
        // Declared outside the lambda so that successive tiles can reuse the memory.
        std::vector<float> heights;
        crownraster::Crowns crowns;
        const double labelNoData = -1, maskNoData = 0;

        // Segments the window of w x h cells at (x, y) and writes the rows of the crowns whose
        // tree lies in the core box; false when a step fails.
        const auto segment = [&](int x, int y, int w, int h, double xmin, double xmax, double ymin, double ymax) {
            if (!ReadHeights(raster, x, y, w, h, heights))
                return Fail(progress, "Cannot read the canopy height raster.", chmPath);
            mark(0.02);
            const crownraster::SegmentStatus status =
                crownraster::SegmentImage(heights, w, h, minHeight, maxHeight, tiled, mark, crowns);
            // A window without usable heights, such as a tile of open ground, is no failure; it
            // adds no rows and the run goes on.
            if (status == crownraster::SegmentStatus::NoHeights) return true;
            if (status == crownraster::SegmentStatus::Failed)
                return Fail(progress, "Cannot segment the canopy height raster.", chmPath);
            const double* g = raster.geoTransform;
            // Moves the origin to the window's first cell and keeps the cell size: with an origin
            // X of 500000 and cells of 1 m, a window starting at column 990 begins at 500990.
            // Polygons made from the working rasters then have true map coordinates.
            const double gt[6] = {g[0] + x * g[1] + y * g[2], g[1], g[2], g[3] + x * g[4] + y * g[5], g[4], g[5]};
            if (!WriteWorkingRaster(labelPath, w, h, gt, projection, crowns.labels, &labelNoData) ||
                !WriteWorkingRaster(maskPath, w, h, gt, projection, crowns.mask, &maskNoData))
                return Fail(progress, "Cannot write the working rasters.", labelPath + ", " + maskPath);
            if (!OmbrioIO::ImagePolygonize(labelPath, maskPath, shpPath))
                return Fail(progress, "Cannot make the crown polygons.", shpPath);
            mark(0.8);
            mark(0.9);
            mark(0.95);
            // The stream is tested as well, so a full disk stops the run at this window.
            if (!OmbrioIO::CHMSegmentSHP(chmPath.c_str(), shpPath.c_str(), table, xmin, xmax, ymin, ymax) || !table)
                return Fail(progress, "Cannot measure the crowns.", shpPath);
            return true;
        };

        if (!tiled) {
            mark(0.01);
            if (!segment(0, 0, width, height, 0, 0, 0, 0)) return false;
        } else {
            // One tile more than the whole thousands; for an exact multiple the last one is empty
            // and TileCore rejects it.
            const int nX = width / kTile + 1;
            const int nY = height / kTile + 1;
            // Checked in 64 bits first, so that the int product passed to SetStepNum cannot
            // overflow.
            if (int64_t(nX) * nY > kMaxTiles)
                return Fail(progress, "The canopy height raster would make more than " + std::to_string(kMaxTiles) +
                                          " tiles.",
                            chmPath);
            if (progress) progress->SetStepNum(nX * nY);
            for (int tx = 0; tx < nX; ++tx) {
                for (int ty = 0; ty < nY; ++ty) {
                    // Steps before TileCore can skip the tile, because the number of steps counts
                    // skipped tiles too.
                    if (progress && !progress->StepIt()) {
                        progress->SetMessage("CHM Segmentation Cancel! Exiting...");
                        return false;
                    }
                    int x0, x1, y0, y1;
                    if (!TileCore(tx, nX, width, x0, x1) || !TileCore(ty, nY, height, y0, y1)) continue;
                    // The window adds a margin towards each neighbouring tile, inside the raster.
                    const int wx0 = std::max(0, x0 - kMargin), wx1 = std::min(width, x1 + kMargin);
                    const int wy0 = std::max(0, y0 - kMargin), wy1 = std::min(height, y1 + kMargin);
                    const double* g = raster.geoTransform;
                    // Leaves out the rotation terms, which relies on raster_input having refused
                    // rasters that are not north-up. Y falls as rows increase, hence the min and
                    // max in the call.
                    const double ax = g[0] + x0 * g[1], bx = g[0] + x1 * g[1];
                    const double ay = g[3] + y0 * g[5], by = g[3] + y1 * g[5];
                    if (!segment(wx0, wy0, wx1 - wx0, wy1 - wy0, std::min(ax, bx), std::max(ax, bx),
                                 std::min(ay, by), std::max(ay, by)))
                        return false;
                }
            }
        }
        table.flush();
        // If writing has failed, tellp returns -1 and this is true, but the fail check below comes
        // first and reports the write error rather than a missing tree.
        const bool anyTree = table.tellp() != headerEnd;
        table.close();
        if (table.fail()) return Fail(progress, "Cannot write the tree table.", csvPath);
        mark(0.99);
        if (!anyTree) return Fail(progress, "No tree found!");
        return true;
    } catch (const std::exception& e) {
        // Catches what the steps throw, such as a failed allocation of a window's buffers, so
        // callers get false and a message instead of an exception.
        return Fail(progress, std::string("CHM segmentation failed: ") + e.what());
    }
}
