// Area reads through the spatial index, and reads and extents over lists of files.
#include "LASIO.h"

#include "LasAreaCache.h"
#include "LasFile.h"

#include <algorithm>
#include <cmath>
#include <iostream>

namespace OmbrioIO {

namespace {

using las::OpenFile;

// Tests the box against the file's extent (its header's, where that holds the points), then
// calls keep(id, record, decoder) for every point inside the box (edges included), in ascending
// file order. False when the box misses the extent or no index can be had.
template <class Keep>
bool ForEachInBox(OpenFile& file, double xmin, double xmax, double ymin, double ymax, Keep&& keep)
{
    // The index files points beyond its grid in the edge cells, so it serves any box.
    std::shared_ptr<const las::SpatialIndex> index = las::IndexOf(file);
    if (!index) return false;
    const las::TrustedBox e = las::BoxOf(file);
    if (xmax <= e.minX || ymax <= e.minY || xmin >= e.maxX || ymin >= e.maxY) return false;
    const las::Decoder dec(file.layout);
    if (std::shared_ptr<const las::CellOrderedCopy> copy = las::CopyFor(file, index)) {
        copy->ForEachInBox(dec, xmin, xmax, ymin, ymax, [&](uint32_t id, const uint8_t* rec) { keep(id, rec, dec); });
        return true;
    }
    thread_local std::vector<uint32_t> ids;
    index->Candidates(xmin, xmax, ymin, ymax, ids);
    las::NoteListedReads(file, ids.data(), ids.size());
    // Ids at or past the records present are skipped there: an index file is outside input.
    return file.ForEachListed(ids.data(), ids.size(), [&](size_t k, const uint8_t* rec) {
        double x, y;
        dec.XY(rec, x, y);
        if (x >= xmin && x <= xmax && y >= ymin && y <= ymax) keep(ids[k], rec, dec);
    });
}

bool Overlaps(const LASExtent& e, double xmin, double xmax, double ymin, double ymax)
{
    return xmin < e.maxX && ymin < e.maxY && xmax > e.minX && ymax > e.minY;
}

} // namespace

bool CLASIO::ReadGridSeek(double xmin, double xmax, double ymin, double ymax, std::vector<int>& ids)
{
    if (path.empty()) return false;
    ids.clear();
    if (xmin > xmax || ymin > ymax) return false;
    std::shared_ptr<OpenFile> file = las::OpenLas(path);
    if (!file) return false;
    return ForEachInBox(*file, xmin, xmax, ymin, ymax,
                        [&](uint32_t id, const uint8_t*, const las::Decoder&) { ids.push_back(int(id)); });
}

bool ReadData(std::string path, double xmin, double xmax, double ymin, double ymax, std::vector<PointCloud>& out)
{
    if (xmin > xmax || ymin > ymax) return false;
    const double box[4] = {xmin, xmax, ymin, ymax};
    std::shared_ptr<OpenFile> file = las::OpenLas(path, box);
    if (!file) return false;
    bool ok = false;
    las::DispatchFormat(file->layout.format, [&](auto F) {
        ok = ForEachInBox(*file, xmin, xmax, ymin, ymax, [&](uint32_t id, const uint8_t* rec, const las::Decoder& dec) {
            out.emplace_back();
            dec.DecodeAs<decltype(F)::value>(rec, out.back(), id);
        });
    });
    return ok;
}

bool ReadData(std::string path, double xmin, double xmax, double ymin, double ymax, std::vector<XYZ>& out,
              int excludedClass)
{
    if (xmin > xmax || ymin > ymax) return false;
    const double box[4] = {xmin, xmax, ymin, ymax};
    std::shared_ptr<OpenFile> file = las::OpenLas(path, box);
    if (!file) return false;
    return ForEachInBox(*file, xmin, xmax, ymin, ymax, [&](uint32_t, const uint8_t* rec, const las::Decoder& dec) {
        if (dec.Class(rec) == excludedClass) return;
        XYZ q;
        dec.Coordinates(rec, q);
        out.push_back(q);
    });
}

bool ReadData(std::string path, double cx, double cy, double r, std::vector<PointCloud>& out)
{
    const double box[4] = {cx - r, cx + r, cy - r, cy + r};
    std::shared_ptr<OpenFile> file = las::OpenLas(path, box);
    if (!file) return false;
    bool ok = false;
    las::DispatchFormat(file->layout.format, [&](auto F) {
        ok = ForEachInBox(*file, cx - r, cx + r, cy - r, cy + r,
                          [&](uint32_t id, const uint8_t* rec, const las::Decoder& dec) {
                              double x, y;
                              dec.XY(rec, x, y);
                              if (std::sqrt((cx - x) * (cx - x) + (cy - y) * (cy - y)) <= r) {
                                  out.emplace_back();
                                  dec.DecodeAs<decltype(F)::value>(rec, out.back(), id);
                              }
                          });
    });
    return ok;
}

bool PointsExtent(const std::string& path, LASExtent& out, bool areaReads)
{
    std::shared_ptr<OpenFile> f = las::OpenLas(path);
    if (!f) return false;
    // With area reads to come, the index's build (or check) finds the extent in its own pass;
    // without an index BoxOf makes a pass of its own, and the reads report the failure.
    if (areaReads) las::IndexOf(*f);
    const las::TrustedBox b = las::BoxOf(*f);
    const PointHeader& h = f->layout.header;
    out = LASExtent{path, b.minX, b.maxX, b.minY, b.maxY, h.minZ, h.maxZ};
    return true;
}

bool BoxOverPoints(const std::string& path, PointHeader& header, bool areaReads)
{
    LASExtent e;
    if (!PointsExtent(path, e, areaReads)) return false;
    header.minX = e.minX, header.maxX = e.maxX, header.minY = e.minY, header.maxY = e.maxY;
    return true;
}

std::vector<std::pair<std::string, std::string>> TakeBoxNotes() { return las::TakeBoxNotes(); }

namespace {

bool Extents(std::vector<std::string>& files, std::vector<LASExtent>& out, bool areaReads)
{
    out.clear();
    LASExtent e;
    for (const std::string& path : files)
        if (PointsExtent(path, e, areaReads)) out.push_back(e);
    return !out.empty();
}

} // namespace

bool CreateLASExtent(std::vector<std::string>& files, std::vector<LASExtent>& out)
{
    return Extents(files, out, false);
}

bool MultiFileData(std::vector<LASExtent>& extents, double xmin, double xmax, double ymin, double ymax,
                   std::vector<PointCloud>& out)
{
    if (extents.empty() || xmax <= xmin || ymax <= ymin) return false;
    // A failing file does not hide the files after it; the call still reports the failure.
    bool ok = true;
    for (const LASExtent& e : extents) {
        if (Overlaps(e, xmin, xmax, ymin, ymax) && !ReadData(e.path, xmin, xmax, ymin, ymax, out)) ok = false;
    }
    return ok;
}

bool MultiFileData(std::vector<std::string>& files, double xmin, double xmax, double ymin, double ymax,
                   std::vector<PointCloud>& out)
{
    if (files.empty() || xmax <= xmin || ymax <= ymin) return false;
    std::vector<LASExtent> extents;
    if (!Extents(files, extents, true)) return false;
    return MultiFileData(extents, xmin, xmax, ymin, ymax, out);
}

bool MultiFileData(std::vector<std::string>& files, double cx, double cy, double r, std::vector<PointCloud>& out)
{
    if (files.empty()) return false;
    std::vector<LASExtent> extents;
    if (!Extents(files, extents, true)) return false;
    bool ok = true;
    for (const LASExtent& e : extents) {
        if (Overlaps(e, cx - r, cx + r, cy - r, cy + r) && !ReadData(e.path, cx, cy, r, out)) ok = false;
    }
    return ok;
}

bool MultiFileExtent(std::vector<std::string>& files, double& minX, double& maxX, double& minY, double& maxY)
{
    if (files.empty()) return false;
    std::vector<LASExtent> extents;
    if (!CreateLASExtent(files, extents)) return false;
    minX = extents[0].minX, maxX = extents[0].maxX, minY = extents[0].minY, maxY = extents[0].maxY;
    for (const LASExtent& e : extents) {
        if (e.minX < minX) minX = e.minX;
        if (e.maxX > maxX) maxX = e.maxX;
        if (e.minY < minY) minY = e.minY;
        if (e.maxY > maxY) maxY = e.maxY;
    }
    return true;
}

} // namespace OmbrioIO
