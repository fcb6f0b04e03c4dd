// Helpers of the segmentation tests: small LAS files of synthetic trees, a counting progress and
// a tree-table reader.
#pragma once

#include "RecordingProgress.h"
#include "CsvTable.h"
#include "LASIO.h"

#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace tree_test {

using ombrio_test::RecordingProgress;

inline OmbrioIO::PointCloud Pt(double x, double y, double z, int cls = 5)
{
    OmbrioIO::PointCloud p;
    p.x = x;
    p.y = y;
    p.z = z;
    p.classification = static_cast<uint8_t>(cls);
    p.returnNumber = 1;
    p.numberOfReturns = 1;
    return p;
}

// A cone-shaped crown: its top at (cx, cy, top), rings every `step` metres out to `radius`,
// where it reaches `base`; points every `step` metres along each ring.
inline void AddCone(std::vector<OmbrioIO::PointCloud>& pts, double cx, double cy, double radius, double top,
                    double base, double step = 0.25)
{
    pts.push_back(Pt(cx, cy, top));
    for (double r = step; r <= radius + 1e-9; r += step) {
        const int n = std::max(6, int(std::ceil(2 * M_PI * r / step)));
        const double z = top - (top - base) * r / radius;
        for (int i = 0; i < n; ++i) {
            const double a = 2 * M_PI * i / n;
            pts.push_back(Pt(cx + r * std::cos(a), cy + r * std::sin(a), z));
        }
    }
}

// Writes a LAS 1.2 format-1 file with centimetre coordinates around the given offset.
inline bool WriteLas(const std::string& path, const std::vector<OmbrioIO::PointCloud>& pts, double offsetX = 0,
                     double offsetY = 0)
{
    OmbrioIO::CLASIO io;
    io.header.versionMajor = 1;
    io.header.versionMinor = 2;
    io.header.dataFormatId = 1;
    io.header.scaleX = io.header.scaleY = io.header.scaleZ = 0.01;
    io.header.offsetX = offsetX;
    io.header.offsetY = offsetY;
    io.points = pts;
    return io.WriteLas(path);
}

using Table = ombrio_test::CsvTable;
using ombrio_test::SplitFields;

inline Table ReadTable(const std::string& path) { return ombrio_test::ReadCsvTable(path); }

inline std::string ReadText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

} // namespace tree_test
