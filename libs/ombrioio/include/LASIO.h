// Reading and writing LAS point files, and area reads through the ".ldx" spatial index.
// Every call opens the file, works and closes it again; failures are a false result with a
// line on the standard output, never an exception.
#pragma once

#include "PointRecords.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

class CProcessBase;

namespace OmbrioIO {

// Handle on one LAS file: its header (LoadFile), and reads of its points.
class CLASIO {
public:
    std::vector<PointCloud> points; // filled by the whole-file read; also the writer's input
    PointHeader header;             // filled by LoadFile
    std::string path;               // path of the last successful LoadFile

    CLASIO();
    CLASIO(const CLASIO& other);
    CLASIO& operator=(const CLASIO& other);
    ~CLASIO();

    // Reads the public header into `header` and keeps `path`; on failure neither changes.
    bool LoadFile(std::string path);

    // Appends every valid point of the file to `points` (TakeLeftOutRecords tells the others).
    // `progress` may be null.
    bool ReadData(CProcessBase* progress);
    // Appends up to `count` valid points from index `start` (clamped at the end of the file).
    bool ReadData(int start, int count, std::vector<PointCloud>& out);
    // Coordinates only; refuses a `count` above the header's point count.
    bool ReadData(int start, int count, std::vector<XYZ>& out);
    // Appends the point at each listed index, in list order; out-of-range indexes are skipped.
    bool ReadData(std::vector<int>& ids, std::vector<PointCloud>& out, CProcessBase* progress);
    bool ReadData(std::vector<int>& ids, std::vector<XYZ>& out);

    // Empties `ids`, then fills it with the indexes of the points inside the box, ascending.
    bool ReadGridSeek(double xmin, double xmax, double ymin, double ymax, std::vector<int>& ids);

    // Writes `header` and all of `points` to a new file at `path`.
    bool WriteLas(std::string path);
    // Kept for callers; does nothing.
    bool WriteTxt(std::string, std::string, std::string);
};

// Why the last LAS file this thread tried to open was refused ("the file signature is not
// LASF", "the file is empty", ...); empty when it opened.
std::string LastLasError();
// The LAS files refused on any thread since the last call, oldest first: path and reason.
std::vector<std::pair<std::string, std::string>> TakeLasRefusals();

// Whether a file's records point into waveform data the file holds after its points (the
// header's waveform data packet record): writers carry it to outputs of a format with wave
// packets.
bool HoldsWaveformData(const PointHeader& header);

// Whether a file's records point into waveform data kept in a file beside it (`<base>.wdp`, the
// global encoding's external bit, in a format with wave packets): an output of another name
// would point into waveform data that is not there.
bool PointsIntoExternalWaveforms(const PointHeader& header);

// Whether the LAS file at `path` holds more whole point records than its header counts, before
// whatever follows them (extended records, waveform data, the end of the file): every read stops
// at the count. Then `counted` and `held` are both figures. Leaves no refusal behind.
bool UncountedRecords(const std::string& path, uint64_t& counted, uint64_t& held);

// Whether the LAS 1.4 file at `path` has a legacy point count other than 0 that is not its 64-bit
// count, which every read goes by. Then `legacy` and `counted` are both counts. Leaves no refusal
// behind.
bool LegacyCountDiffers(const std::string& path, uint64_t& legacy, uint64_t& counted);

// Records the run and whole-file reads left out as invalid points, by file: each record once
// however often it was read, and why.
struct LeftOutRecords {
    std::string path;
    uint64_t count = 0;
    std::string reason; // "their scan angle rank lies outside -90..90 degrees", ...
};
// The records left out since the last call, files in the order first met.
std::vector<LeftOutRecords> TakeLeftOutRecords();

// Appends `points` to the LAS file at `path` and rewrites its header from `header`.
bool AppendLas(std::string path, PointHeader& header, std::vector<PointCloud>& points);

// Points encoded as AppendLas writes them for a header, with their count, bounds and counts by
// return: one batch can be encoded while another is written.
struct EncodedPoints {
    int format = -1;
    uint16_t recordLength = 0;
    double scale[3] = {0, 0, 0}, offset[3] = {0, 0, 0};
    uint64_t count = 0;
    double minX = 0, maxX = 0, minY = 0, maxY = 0, minZ = 0, maxZ = 0;
    uint64_t byReturn[15] = {};
    std::vector<uint8_t> records; // reused from one encoding to the next
};
// Encodes `points` for `header`'s format, scale and offset; false, with a line on the
// standard output, where AppendLas would refuse them.
bool EncodeLas(const PointHeader& header, const std::vector<PointCloud>& points, EncodedPoints& out);
// AppendLas for points encoded by EncodeLas for the file's format, scale and offset: the
// same file results.
bool AppendLas(std::string path, PointHeader& header, const EncodedPoints& points);

// What the points of a LAS file would lose if written under another file's header (its point
// format, record length, scale and offset): `what` names the information the output's format
// cannot hold ("RGB colours", "classes above 31", ...), `offGrid` tells coordinates that its
// scale and offset cannot store exactly, `outOfRange` those too far from its offset to store.
// Nothing lost when None(), and when the file cannot be opened (its reader says why). Headers
// decide where they can; the records are read only where the answer depends on their values.
struct CarryLoss {
    std::string what;
    bool offGrid = false;
    bool outOfRange = false; // coordinates beyond what its 32-bit records can store
    bool None() const { return what.empty() && !offGrid && !outOfRange; }
};
CarryLoss WhatWriteWouldLose(const PointHeader& output, const std::string& input);

// Area reads of one file through its spatial index; points are appended in file order.
bool ReadData(std::string path, double xmin, double xmax, double ymin, double ymax,
              std::vector<PointCloud>& out);
bool ReadData(std::string path, double xmin, double xmax, double ymin, double ymax,
              std::vector<XYZ>& out, int excludedClass);
bool ReadData(std::string path, double cx, double cy, double r, std::vector<PointCloud>& out);

// The extent of the points of one LAS file: X and Y from its header where the header's box holds
// every point, else the points' own (noted for TakeBoxNotes); Z from the header. `areaReads`:
// area reads of the file follow, so its spatial index is made now and finds the extent.
bool PointsExtent(const std::string& path, LASExtent& out, bool areaReads = false);
// Makes the X/Y box of `header` (the file's, or a copy) PointsExtent's for the file at `path`, so
// that grids and squares laid over it reach every point. False when the file cannot be read.
bool BoxOverPoints(const std::string& path, PointHeader& header, bool areaReads = false);
// The files found since the last call whose header box does not hold their points, with what it
// says and the extent used instead.
std::vector<std::pair<std::string, std::string>> TakeBoxNotes();

// One extent record (as PointsExtent gives it) per readable file, in list order; `out` is
// emptied first.
bool CreateLASExtent(std::vector<std::string>& files, std::vector<LASExtent>& out);

// Area reads over several files, skipping files whose extent misses the area.
bool MultiFileData(std::vector<std::string>& files, double xmin, double xmax, double ymin,
                   double ymax, std::vector<PointCloud>& out);
bool MultiFileData(std::vector<LASExtent>& extents, double xmin, double xmax, double ymin,
                   double ymax, std::vector<PointCloud>& out);
bool MultiFileData(std::vector<std::string>& files, double cx, double cy, double r,
                   std::vector<PointCloud>& out);

// Union of the files' extents (as PointsExtent gives them); false when no file could be read.
bool MultiFileExtent(std::vector<std::string>& files, double& minX, double& maxX, double& minY,
                     double& maxY);

// Memory that area reads may keep for copies of LAS files' records in the order of their
// spatial index, so that a file read area by area is read from disk about once, whatever the
// order of its records. Default: OMBRIO_AREA_CACHE_MB from the environment when set, else a
// quarter of physical memory; 0 turns the copies off. Files whose copy does not fit are read
// from disk as before. Results never depend on it.
void SetAreaCacheBudget(uint64_t bytes);
uint64_t AreaCacheBudget();

} // namespace OmbrioIO
