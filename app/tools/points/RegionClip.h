// One LAS file made of the points of several inputs that lie in any region of a list of
// circles or axis-parallel rectangles, region by region in list order. The output takes the
// first input's header; its counts and extent cover the points written over the whole run.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "PointRecords.h"

class CProcessBase;

// A circle (distance from the centre at most the radius) or a box (edges included), in x and y.
struct ClipRegion {
    enum Kind { Circle, Box } kind = Box;
    double cx = 0, cy = 0, r = 0;                  // the circle
    double minX = 0, maxX = 0, minY = 0, maxY = 0; // the box; for a circle its bounding square

    static ClipRegion MakeCircle(double x, double y, double radius);
    static ClipRegion MakeBox(double minX, double maxX, double minY, double maxY);

    // Regions that can hold no point: a negative radius, a box without width or height, or
    // a value that is no finite number.
    bool SelectsNothing() const;
    bool Contains(double x, double y) const;
};

class RegionClip {
public:
    enum Status { Written, NoPoints, OpenFailed, ReadFailed, WriteFailed, Cancelled };

    // The most points one read of a region is expected to hold, from the header's count spread
    // evenly over its extent; a larger region is read in sub-boxes.
    static constexpr uint64_t kSubBoxPoints = 2000000;
    // Points of small regions gathered before the output is written.
    static constexpr size_t kWriteBatch = 65536;

    RegionClip(std::vector<std::string> inputs, std::string output);

    // Runs every region under `progress`, one part per region. Written when the output holds
    // points; a run that stops early leaves a valid file with the whole regions taken before
    // (a region read in sub-boxes is written only once all of them are read).
    Status Run(const std::vector<ClipRegion>& regions, CProcessBase& progress);

    uint64_t subBoxPoints = kSubBoxPoints;
    uint64_t written = 0;            // points written by the last run
    OmbrioIO::PointHeader header;    // the output header as last written

private:
    struct Input {
        std::string path;
        double minX, maxX, minY, maxY;
        uint64_t count;
    };
    // One read of a region: a whole-region read of one file, or one of its sub-boxes, whose
    // points are kept where the sub-box owns them (lower edges included, upper edges only at
    // the region's own edge).
    struct Read {
        size_t input;
        bool whole;
        double minX, maxX, minY, maxY;
        bool lastColumn, lastRow;
        uint64_t estimate;
    };

    void PlanReads(const ClipRegion& region, std::vector<Read>& reads) const;
    bool DoRead(const ClipRegion& region, const Read& read, std::vector<OmbrioIO::PointCloud>& out);
    // Steps through the points kept from index `from` on (one chunk) and counts them into the
    // header.
    Status TakeChunk(size_t from, CProcessBase& progress);
    // The first write creates the output, later ones append to it.
    Status Write(std::vector<OmbrioIO::PointCloud>& points);
    // Writes the points kept.
    Status Flush();
    // Ends a run early: what was taken is written first, so the file holds whole regions.
    Status Stop(Status why);

    std::vector<std::string> paths_;
    std::string output_;
    std::vector<Input> inputs_;
    bool firstWrite_ = true;
    bool firstPoint_ = true;
    std::vector<OmbrioIO::PointCloud> scratch_;
    std::vector<OmbrioIO::PointCloud> pending_; // points taken, not yet written
};
