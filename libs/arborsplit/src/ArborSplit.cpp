#include "ArborSplit.h"

#include "CProcessBase.h"
#include "PathChecks.h"
#include "LASIO.h"
#include "ParallelParts.h"
#include "TreeLabels.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iomanip>
#include <iostream>

namespace {

constexpr double kTileSize = 500.0;
constexpr double kMaxTiles = 1000000.0;
constexpr double kMinCrown = 1.0; // smallest area (m²) and volume (m³) of a written tree

// Silences the C standard error stream while it lives: qhull writes its statistics there for
// every volume hull, and its complaints for every degenerate one. glibc lets `stderr` be
// reassigned; the descriptor itself is untouched, so sanitizer reports still get through.
class QuietStderr {
public:
    QuietStderr() : saved_(stderr), null_(std::fopen("/dev/null", "w"))
    {
        if (null_) {
            std::fflush(saved_);
            stderr = null_;
        }
    }
    ~QuietStderr()
    {
        if (null_) {
            stderr = saved_;
            std::fclose(null_);
        }
    }
    QuietStderr(const QuietStderr&) = delete;
    QuietStderr& operator=(const QuietStderr&) = delete;

private:
    FILE* saved_;
    FILE* null_;
};


// The tile grid over the union extent. Edges are computed once per index, so neighbouring
// tiles share exactly the same edge value.
struct TileGrid {
    double minX, maxX, minY, maxY;
    int nX, nY;

    double Left(int tx) const { return std::min(minX + kTileSize * tx, maxX); }
    double Top(int ty) const { return std::max(maxY - kTileSize * ty, minY); }
    double Right(int tx) const { return std::min(Left(tx + 1), maxX); }
    double Bottom(int ty) const { return std::max(Top(ty + 1), minY); }

    // Cores are half-open, [left, right) x [bottom, top), so a top on a shared edge belongs to
    // one tile; the last column and the first row also own the union's east and north edges.
    bool Owns(int tx, int ty, double x, double y) const
    {
        const bool inX = x >= Left(tx) && (x < Right(tx) || (tx == nX - 1 && x <= Right(tx)));
        const bool inY = y >= Bottom(ty) && (y < Top(ty) || (ty == 0 && y <= Top(ty)));
        return inX && inY;
    }
};

bool Overlaps(const OmbrioIO::LASExtent& e, const arborsplit::Box& b)
{
    return e.maxX > b.minX && e.minX < b.maxX && e.maxY > b.minY && e.minY < b.maxY;
}

} // namespace

bool ArborSplit(std::vector<std::string>& lasFiles, std::string csvPath, double distanceThreshold,
                double buffer, CProcessBase* progress)
{
    try {
        if (progress) progress->SetMessage("Begin to Read Las File...");
        for (const std::string& f : lasFiles) {
            if (PathChecks::SameFile(f, csvPath)) {
                std::cout << "The tree table " << csvPath << " would overwrite an input file." << std::endl;
                return false;
            }
        }
        if (!(buffer >= 0) || !std::isfinite(buffer)) {
            std::cout << "The buffer must be a number of metres, 0 or more." << std::endl;
            return false;
        }

        std::vector<OmbrioIO::LASExtent> extents;
        TileGrid grid{};
        if (!OmbrioIO::CreateLASExtent(lasFiles, extents)) return false;
        if (!OmbrioIO::MultiFileExtent(lasFiles, grid.minX, grid.maxX, grid.minY, grid.maxY)) return false;
        if (!std::isfinite(grid.minX) || !std::isfinite(grid.maxX) || !std::isfinite(grid.minY) ||
            !std::isfinite(grid.maxY) || grid.minX >= grid.maxX || grid.minY >= grid.maxY)
            return false;

        // Column and row counts as (int)((int)width / 500.0 + 1), checked before any cast.
        const double cols = std::trunc(grid.maxX - grid.minX) / kTileSize + 1;
        const double rows = std::trunc(grid.maxY - grid.minY) / kTileSize + 1;
        if (!(std::trunc(cols) * std::trunc(rows) <= kMaxTiles)) {
            std::cout << "The extent of the LAS files would make more than 1000000 tiles." << std::endl;
            return false;
        }
        grid.nX = int(cols);
        grid.nY = int(rows);

        std::ofstream table(csvPath, std::ios::out | std::ios::trunc);
        if (!table) {
            std::cout << "Cannot create the tree table " << csvPath << std::endl;
            return false;
        }
        table << std::fixed << std::setprecision(3);
        table << "TreeLocationX,TreeLocationY,TreeHeight,CrownDiameter,CrownArea,CrownVolume\n";
        table.flush();
        if (!table) return false;

        const int tiles = grid.nX * grid.nY;
        if (progress) progress->SetPartCount(2 * tiles);
        long written = 0;
        std::vector<OmbrioIO::XYZ> points;
        std::vector<arborsplit::LabelledPoint> labelled;
        for (int ty = 0; ty < grid.nY; ++ty) {
            for (int tx = 0; tx < grid.nX; ++tx) {
                const int k = ty * grid.nX + tx;
                const arborsplit::Box box{std::max(grid.Left(tx) - buffer, grid.minX),
                                          std::min(grid.Right(tx) + buffer, grid.maxX),
                                          std::max(grid.Bottom(ty) - buffer, grid.minY),
                                          std::min(grid.Top(ty) + buffer, grid.maxY)};
                points.clear();
                for (const OmbrioIO::LASExtent& e : extents) {
                    if (!Overlaps(e, box)) continue;
                    if (!OmbrioIO::ReadData(e.path, box.minX, box.maxX, box.minY, box.maxY, points, 2)) {
                        std::cout << "Cannot read the points of " << e.path << std::endl;
                        return false;
                    }
                }
                const double tileDone = double(k + 1) / tiles;
                if (points.empty()) {
                    if (progress) progress->SetPartOffset(tileDone);
                    continue;
                }

                if (progress) {
                    progress->SetPartOffset(progress->Position);
                    progress->SetStepNum(int(std::min<size_t>(points.size(), size_t(INT32_MAX))));
                }
                if (!arborsplit::LabelPoints(points, distanceThreshold, box, progress, labelled)) return false;

                // By label, highest first within a tree. The labelled points come sorted by height,
                // so a stable placement by label keeps each tree's order: a counting sort.
                {
                    int labels = 0;
                    for (const arborsplit::LabelledPoint& p : labelled) labels = std::max(labels, p.label + 1);
                    std::vector<size_t> at(size_t(labels) + 2, 0);
                    for (const arborsplit::LabelledPoint& p : labelled) ++at[size_t(p.label + 1) + 1];
                    for (size_t k = 1; k < at.size(); ++k) at[k] += at[k - 1];
                    std::vector<arborsplit::LabelledPoint> byLabel(labelled.size());
                    for (const arborsplit::LabelledPoint& p : labelled) byLabel[at[size_t(p.label + 1)]++] = p;
                    labelled.swap(byLabel);
                }
                const int trees = labelled.empty() ? -1 : labelled.back().label + 1;
                if (trees <= 0) {
                    if (progress) progress->SetPartOffset(tileDone);
                    continue;
                }

                if (progress) {
                    progress->SetPartOffset(progress->Position);
                    progress->SetStepNum(trees);
                }
                QuietStderr quiet;
                // The trees in table order: [begin, end) of `labelled`, top first.
                std::vector<std::pair<size_t, size_t>> groups;
                size_t begin = 0;
                while (begin < labelled.size() && labelled[begin].label < 0) ++begin;
                while (begin < labelled.size()) {
                    size_t end = begin + 1;
                    while (end < labelled.size() && labelled[end].label == labelled[begin].label) ++end;
                    groups.emplace_back(begin, end);
                    begin = end;
                }
                // Crowns are measured a batch at a time on several threads (the hulls are
                // independent), then written in order here, one progress step per tree.
                constexpr size_t kBatch = 2048;
                std::vector<arborsplit::CrownMeasure> measures;
                std::vector<char> owned;
                for (size_t first = 0; first < groups.size(); first += kBatch) {
                    const size_t count = std::min(kBatch, groups.size() - first);
                    measures.assign(count, arborsplit::CrownMeasure());
                    owned.assign(count, 0);
                    parallel_parts::Run(count, [&](size_t k) {
                        const arborsplit::LabelledPoint& top = labelled[groups[first + k].first];
                        // Only the tile that owns the top writes the tree, so only it measures.
                        if (!grid.Owns(tx, ty, top.x, top.y)) return;
                        owned[k] = 1;
                        measures[k] = arborsplit::MeasureCrown(labelled, groups[first + k].first,
                                                               groups[first + k].second, kMinCrown);
                    });
                    for (size_t k = 0; k < count; ++k) {
                        const arborsplit::LabelledPoint& top = labelled[groups[first + k].first];
                        const arborsplit::CrownMeasure& m = measures[k];
                        if (owned[k] && m.area >= kMinCrown && m.volume >= kMinCrown) {
                            table << top.x << "," << top.y << "," << top.z << "," << m.diameter << ","
                                  << m.area << "," << m.volume << "\n";
                            table.flush();
                            if (!table) {
                                std::cout << "Cannot write the tree table " << csvPath << std::endl;
                                return false;
                            }
                            ++written;
                        }
                        if (progress && !progress->StepIt()) {
                            progress->SetMessage("Point Cloud Segmentation Cancel! Exiting...");
                            return false;
                        }
                    }
                }
                labelled.clear();
            }
        }
        if (written == 0) {
            if (progress) progress->SetMessage("No tree found!");
            std::cout << "No tree found!" << std::endl;
            return false;
        }
        return true;
    } catch (const std::exception& e) {
        std::cout << "Point cloud segmentation failed: " << e.what() << std::endl;
        return false;
    }
}
