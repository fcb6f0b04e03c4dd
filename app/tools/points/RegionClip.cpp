#include "RegionClip.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cmath>

#include "CProcessBase.h"
#include "LASIO.h"

using OmbrioIO::PointCloud;

ClipRegion ClipRegion::MakeCircle(double x, double y, double radius)
{
    ClipRegion c;
    c.kind = Circle;
    c.cx = x, c.cy = y, c.r = radius;
    c.minX = x - radius, c.maxX = x + radius, c.minY = y - radius, c.maxY = y + radius;
    return c;
}

ClipRegion ClipRegion::MakeBox(double minX, double maxX, double minY, double maxY)
{
    ClipRegion b;
    b.kind = Box;
    b.minX = minX, b.maxX = maxX, b.minY = minY, b.maxY = maxY;
    return b;
}

bool ClipRegion::SelectsNothing() const
{
    // Values read from a file may be "inf" or "nan": such a region reads nothing.
    if (!std::isfinite(minX) || !std::isfinite(maxX) || !std::isfinite(minY) || !std::isfinite(maxY)) return true;
    if (kind == Circle) return !(r >= 0);
    return !(maxX > minX && maxY > minY);
}

bool ClipRegion::Contains(double x, double y) const
{
    // The same expression as the library's circle read, so both agree on the rim.
    if (kind == Circle) return std::sqrt((cx - x) * (cx - x) + (cy - y) * (cy - y)) <= r;
    return x >= minX && x <= maxX && y >= minY && y <= maxY;
}

RegionClip::RegionClip(std::vector<std::string> inputs, std::string output)
    : paths_(std::move(inputs)), output_(std::move(output))
{
}

namespace {

// Whether a region's box meets a file's extent; touching edges do not count.
bool Overlaps(double minX, double maxX, double minY, double maxY, double eMinX, double eMaxX, double eMinY,
              double eMaxY)
{
    return minX < eMaxX && minY < eMaxY && maxX > eMinX && maxY > eMinY;
}

// Most sub-boxes one file's share of a region is cut into.
constexpr uint64_t kMaxSubBoxes = 1 << 20;

} // namespace

void RegionClip::PlanReads(const ClipRegion& region, std::vector<Read>& reads) const
{
    reads.clear();
    if (region.SelectsNothing()) return;
    for (size_t i = 0; i < inputs_.size(); ++i) {
        const Input& in = inputs_[i];
        if (!Overlaps(region.minX, region.maxX, region.minY, region.maxY, in.minX, in.maxX, in.minY, in.maxY))
            continue;
        // The part of the region inside the file's extent, and the points expected there.
        const double x0 = std::max(region.minX, in.minX), x1 = std::min(region.maxX, in.maxX);
        const double y0 = std::max(region.minY, in.minY), y1 = std::min(region.maxY, in.maxY);
        const double w = x1 - x0, h = y1 - y0;
        const double area = (in.maxX - in.minX) * (in.maxY - in.minY);
        double share = area > 0 ? (w * h) / area : 1.0;
        if (!(share >= 0)) share = 1.0;
        const uint64_t estimate = static_cast<uint64_t>(std::ceil(std::min(1.0, share) * double(in.count)));
        const uint64_t limit = std::max<uint64_t>(subBoxPoints, 1);
        const uint64_t boxes = std::min(kMaxSubBoxes, std::max<uint64_t>(1, (estimate + limit - 1) / limit));
        if (boxes == 1) {
            reads.push_back(Read{i, true, region.minX, region.maxX, region.minY, region.maxY, true, true, estimate});
            continue;
        }
        // Near-square sub-boxes over the covered part; the outer ones reach the region's edges,
        // so a point beyond the header's extent is still read.
        uint64_t cols = 1;
        if (w > 0 && h > 0)
            cols = static_cast<uint64_t>(std::llround(std::sqrt(double(boxes) * w / h)));
        else if (w > 0)
            cols = boxes;
        cols = std::min(std::max<uint64_t>(cols, 1), boxes);
        const uint64_t rows = (boxes + cols - 1) / cols;
        for (uint64_t r = 0; r < rows; ++r)
            for (uint64_t c = 0; c < cols; ++c) {
                Read rd{i, false, 0, 0, 0, 0, c + 1 == cols, r + 1 == rows, estimate / (rows * cols) + 1};
                rd.minX = c == 0 ? region.minX : x0 + w * double(c) / double(cols);
                rd.maxX = c + 1 == cols ? region.maxX : x0 + w * double(c + 1) / double(cols);
                rd.minY = r == 0 ? region.minY : y0 + h * double(r) / double(rows);
                rd.maxY = r + 1 == rows ? region.maxY : y0 + h * double(r + 1) / double(rows);
                reads.push_back(rd);
            }
    }
}

bool RegionClip::DoRead(const ClipRegion& region, const Read& read, std::vector<PointCloud>& out)
{
    const std::string& path = inputs_[read.input].path;
    if (read.whole) {
        if (region.kind == ClipRegion::Circle) return OmbrioIO::ReadData(path, region.cx, region.cy, region.r, out);
        return OmbrioIO::ReadData(path, region.minX, region.maxX, region.minY, region.maxY, out);
    }
    scratch_.clear();
    if (!OmbrioIO::ReadData(path, read.minX, read.maxX, read.minY, read.maxY, scratch_)) return false;
    for (const PointCloud& p : scratch_) {
        const bool ownX = p.x >= read.minX && (p.x < read.maxX || (read.lastColumn && p.x <= read.maxX));
        const bool ownY = p.y >= read.minY && (p.y < read.maxY || (read.lastRow && p.y <= read.maxY));
        if (ownX && ownY && region.Contains(p.x, p.y)) out.push_back(p);
    }
    return true;
}

RegionClip::Status RegionClip::TakeChunk(size_t from, CProcessBase& progress)
{
    const PointCloud* const begin = pending_.data() + from;
    const PointCloud* const end = pending_.data() + pending_.size();
    // Counted apart first: a cancel part way leaves the header as the points kept so far.
    bool first = firstPoint_;
    uint64_t count = header.pointRecordsCount;
    std::array<uint32_t, 5> byReturn = header.pointRecordsByReturn;
    double minX = header.minX, maxX = header.maxX, minY = header.minY, maxY = header.maxY;
    double minZ = header.minZ, maxZ = header.maxZ;
    for (const PointCloud* q = begin; q != end; ++q) {
        const PointCloud& p = *q;
        if (first) {
            first = false;
            count = 0;
            byReturn.fill(0);
            minX = maxX = p.x, minY = maxY = p.y, minZ = maxZ = p.z;
        }
        if (p.returnNumber >= 1 && p.returnNumber <= 5) ++byReturn[p.returnNumber - 1];
        minX = std::min(minX, p.x), maxX = std::max(maxX, p.x);
        minY = std::min(minY, p.y), maxY = std::max(maxY, p.y);
        minZ = std::min(minZ, p.z), maxZ = std::max(maxZ, p.z);
        if (!progress.StepIt()) return Cancelled;
    }
    if (begin == end) return Written;
    firstPoint_ = first;
    header.pointRecordsCount = static_cast<uint32_t>(count + uint64_t(end - begin));
    header.pointRecordsByReturn = byReturn;
    header.minX = minX, header.maxX = maxX, header.minY = minY, header.maxY = maxY;
    header.minZ = minZ, header.maxZ = maxZ;
    return Written;
}

RegionClip::Status RegionClip::Write(std::vector<PointCloud>& points)
{
    bool ok;
    if (firstWrite_) {
        OmbrioIO::CLASIO out;
        out.header = header;
        out.points.swap(points);
        ok = out.WriteLas(output_);
        out.points.swap(points);
        if (ok) firstWrite_ = false;
    } else {
        ok = OmbrioIO::AppendLas(output_, header, points);
    }
    if (!ok) return WriteFailed;
    written += points.size();
    return Written;
}

RegionClip::Status RegionClip::Flush()
{
    if (pending_.empty()) return Written;
    const Status s = Write(pending_);
    pending_.clear();
    return s;
}

RegionClip::Status RegionClip::Stop(Status why)
{
    if (why == WriteFailed) return why;
    // The regions taken before the stop are written, so the file holds whole regions.
    const Status s = Flush();
    return s == Written ? why : s;
}

RegionClip::Status RegionClip::Run(const std::vector<ClipRegion>& regions, CProcessBase& progress)
{
    written = 0;
    firstWrite_ = firstPoint_ = true;
    pending_.clear();
    inputs_.clear();
    for (size_t i = 0; i < paths_.size(); ++i) {
        OmbrioIO::CLASIO las;
        if (!las.LoadFile(paths_[i])) return OpenFailed;
        if (i == 0) header = las.header;
        // Regions are matched against where the points are, whatever the header's box says.
        OmbrioIO::LASExtent e;
        if (!OmbrioIO::PointsExtent(paths_[i], e, true)) return OpenFailed;
        inputs_.push_back(Input{paths_[i], e.minX, e.maxX, e.minY, e.maxY, las.header.pointRecordsCount});
    }
    if (inputs_.empty()) return OpenFailed;

    const int parts = static_cast<int>(std::max<size_t>(regions.size(), 1));
    progress.SetPartCount(parts);
    std::vector<Read> reads;
    for (const ClipRegion& region : regions) {
        PlanReads(region, reads);
        // Consecutive reads are gathered into chunks of about the sub-box size: a region that
        // fits is one chunk holding every file's points, as one read of all inputs would give.
        std::vector<size_t> chunkStarts{0};
        uint64_t load = 0;
        for (size_t k = 0; k < reads.size(); ++k) {
            if (k > 0 && load + reads[k].estimate > subBoxPoints) {
                chunkStarts.push_back(k);
                load = 0;
            }
            load += reads[k].estimate;
        }
        const size_t chunks = chunkStarts.size();
        const double start = progress.PartOffset;
        // A region is kept whole or not at all: its chunks are read behind the points kept so
        // far and written only once the last is taken; a stop part way drops them all and the
        // header returns to what the earlier regions gave.
        const size_t regionFrom = pending_.size();
        const OmbrioIO::PointHeader regionHeader = header;
        const bool regionFirstPoint = firstPoint_;
        auto dropRegion = [&](Status why) {
            pending_.resize(regionFrom);
            header = regionHeader;
            firstPoint_ = regionFirstPoint;
            return Stop(why);
        };
        for (size_t c = 0; c < chunks; ++c) {
            const size_t end = c + 1 < chunks ? chunkStarts[c + 1] : reads.size();
            const size_t from = pending_.size();
            for (size_t k = chunkStarts[c]; k < end; ++k)
                if (!DoRead(region, reads[k], pending_)) return dropRegion(ReadFailed);
            // Each chunk moves the bar by its share of the region; an empty one still counts.
            if (c > 0) progress.SetPartOffset(start + double(c) / (double(chunks) * parts));
            const double steps = double(std::max<size_t>(pending_.size() - from, 1)) * double(chunks);
            progress.SetStepNum(static_cast<int>(std::min(steps, double(INT_MAX))));
            const Status s = TakeChunk(from, progress);
            if (s != Written) return dropRegion(s);
        }
        if (!progress.StepIt()) return dropRegion(Cancelled);
        progress.SetPartOffset(progress.Position);
        // Small regions are gathered so that the output is not reopened for each.
        if (pending_.size() >= kWriteBatch) {
            const Status s = Flush();
            if (s != Written) return s;
        }
    }
    const Status s = Flush();
    if (s != Written) return s;
    return firstWrite_ ? NoPoints : Written;
}
