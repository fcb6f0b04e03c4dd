// Merging LAS files into one and cutting one into tiles, both in chunks of a million points.
#include "PointOps.h"

#include "PathChecks.h"
#include "GridSeek.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <iostream>

using OmbrioIO::PointCloud;

namespace {

// Bounds memory: LasMerge and LasTile read, write and drop at most this many points at a time.
constexpr int kChunk = 1000000;
// Keeps tile numbers at 999999 or below, within the seven digits that InputIsATile accepts.
constexpr double kMaxTiles = 1000000;

// LasMerge returns either one of these or the 1-based position of the file that failed to load or
// read. Keep them below 1, so that no status can be taken for a position such as 1.0.
constexpr float kMergeDone = 0.9f;
constexpr float kMergeNotWritten = 0.1f;
constexpr float kMergeCancelled = 0.4f;

int Steps(int64_t chunks) { return int(std::min<int64_t>(chunks, INT_MAX)); }

// LasTile writes under these names and InputIsATile looks for them, so a change of pattern here
// must be made there too.
std::string TileName(const std::string& prefix, size_t cell)
{
    return prefix + "_" + std::to_string(cell) + ".las";
}

// True when the input is one of the tile files prefix_<cell>.las, cell < cells.
bool InputIsATile(const std::string& in, const std::string& prefix, size_t cells)
{
    namespace fs = std::filesystem;
    // Only the file name is matched as text; the directory is left to SameFile below.
    const std::string lead = fs::path(prefix).filename().string() + "_";
    std::error_code ec;
    // The input is tried as given and with links resolved, since a link with an unrelated name may
    // lead to a tile file.
    for (const fs::path& p : {fs::path(in), fs::weakly_canonical(fs::absolute(in, ec), ec)}) {
        const std::string name = p.filename().string();
        // The length test leaves at least one character for the number: with lead "out_",
        // "out_12.las" has 10 characters, more than 4 + 4, and yields "12".
        if (name.size() <= lead.size() + 4 || name.compare(0, lead.size(), lead) != 0 ||
            name.compare(name.size() - 4, 4, ".las") != 0)
            continue;
        const std::string digits = name.substr(lead.size(), name.size() - lead.size() - 4);
        // Seven digits at most keep stoul from overflowing. A leading zero is refused because
        // to_string never writes one, while "0" alone passes.
        if (digits.size() > 7 || (digits.size() > 1 && digits[0] == '0') ||
            !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
            continue;
        const size_t cell = std::stoul(digits);
        if (cell < cells && PathChecks::SameFile(TileName(prefix, cell), in)) return true;
    }
    return false;
}

} // namespace

float C_PointOps::LasMerge(std::vector<std::string>& files, std::string out, CProcessBase* progress)
{
    // Checked for every input before anything is written, so a refusal leaves all files untouched.
    for (const std::string& f : files) {
        if (PathChecks::SameFile(out, f)) {
            std::cout << "The merged file cannot replace the input file " << f << std::endl;
            return kMergeNotWritten;
        }
    }
    progress->SetPartCount(int(files.size()));

    // Every point is written under the first non-empty file's format, scale and offset: the
    // writer quantises each point from its coordinates, so files that differ are re-encoded.
    OmbrioIO::PointHeader target;
    // Turns true at the first chunk that holds points, not at the first file, so empty files
    // leading the list don't set the format.
    bool created = false;
    for (size_t k = 0; k < files.size(); ++k) {
        const float position = float(k + 1);
        OmbrioIO::CLASIO io;
        if (!io.LoadFile(files[k])) {
            std::cout << "文件" << files[k] << "打开失败！" << std::endl;
            return position;
        }
        const int64_t count = io.header.pointRecordsCount;
        // Rounded up to whole chunks: 2,500,000 points make 3 steps, and an empty file makes none.
        progress->SetStepNum(Steps((count + kChunk - 1) / kChunk));
        for (int64_t s = 0; s < count; s += kChunk) {
            io.points.clear();
            if (!io.ReadData(int(s), kChunk, io.points)) {
                std::cout << "文件" << files[k] << "打开失败！" << std::endl;
                return position;
            }
            if (!io.points.empty()) {
                if (!created) {
                    // A copy, because io ends with this file while later files are still appended
                    // under this header.
                    target = io.header;
                    if (!io.WriteLas(out)) return kMergeNotWritten;
                    created = true;
                } else if (!OmbrioIO::AppendLas(out, target, io.points)) {
                    return kMergeNotWritten;
                }
            }
            if (!progress->StepIt()) return kMergeCancelled;
        }
        progress->SetPartOffset(progress->Position);
    }
    return kMergeDone;
}

bool C_PointOps::LasTile(std::string in, std::string outPrefix, double tileWidth, double tileHeight,
                         CProcessBase* progress, std::vector<std::string>& outFiles)
{
    OmbrioIO::CLASIO input;
    OmbrioIO::LASExtent box; // the header's box where it holds the points, else theirs
    if (!input.LoadFile(in) || !OmbrioIO::PointsExtent(in, box)) return false;
    const OmbrioIO::PointHeader& h = input.header;

    // The tile grid as the grid index lays it over the box, counted before anything is
    // allocated.
    const double cols = std::trunc((box.maxX - box.minX) / tileWidth) + 1;
    // A point exactly on the far edge needs a cell of its own: an extent of 200 with tiles of 100
    // gives 2 + 1 = 3 rows, and 250 also gives 3.
    const double rows = std::trunc((box.maxY - box.minY) / tileHeight) + 1;
    // Written as negated comparisons so that NaN is refused too. This must precede the casts to
    // size_t below, which are undefined for NaN or out-of-range values.
    if (!(tileWidth > 0) || !(tileHeight > 0) || !(cols >= 1) || !(rows >= 1) ||
        !(cols * rows <= kMaxTiles)) {
        std::cout << "The tile size is invalid: the file's extent would need more than " << kMaxTiles
                  << " tiles" << std::endl;
        return false;
    }
    const size_t cellCount = size_t(cols) * size_t(rows);
    if (InputIsATile(in, outPrefix, cellCount)) {
        std::cout << "A tile would replace the input file " << in << std::endl;
        return false;
    }

    const int64_t count = h.pointRecordsCount;
    const int64_t chunks = (count + kChunk - 1) / kChunk;
    // Kept across chunks: a tile's first points create its file, those of later chunks are
    // appended.
    std::vector<char> created(cellCount, 0);
    OmbrioIO::CLASIO writer;
    writer.header = h;
    std::vector<PointCloud> chunk;
    double fraction = 0;
    for (int64_t s = 0; s < count; s += kChunk) {
        chunk.clear();
        if (!input.ReadData(int(s), kChunk, chunk)) return false;

        // Built anew for each chunk but over the same box and cell size, so cell i means the same
        // tile every time. Its ids index into the current chunk only.
        C_GridSeek grid;
        grid.cellSizeX = tileWidth;
        grid.cellSizeY = tileHeight;
        grid.minX = box.minX;
        grid.minY = box.minY;
        grid.maxX = box.maxX;
        grid.maxY = box.maxY;
        // Points beyond the box (a header's, off by a rounding step) go to the edge tiles.
        if (!grid.SetGridIndex(chunk) || grid.cells.size() != cellCount) return false;

        for (size_t i = 0; i < cellCount; ++i) {
            // Empty cells count as well, so the shares add up to 0.98: 3 chunks of 4 cells advance
            // by 0.98 / 12, about 0.082, each.
            fraction += 0.98 / double(chunks) / double(cellCount);
            if (!progress->SetPos(fraction)) return false;
            const std::vector<int>& ids = grid.cells[i];
            // A tile without points gets no file and no entry in outFiles.
            if (ids.empty()) continue;
            writer.points.clear();
            writer.points.reserve(ids.size());
            for (int id : ids) writer.points.push_back(chunk[size_t(id)]);
            const std::string path = TileName(outPrefix, i);
            if (!created[i]) {
                if (!writer.WriteLas(path)) return false;
                created[i] = 1;
                // Added only on creation, so each path is listed once however many chunks feed it.
                outFiles.push_back(path);
            } else if (!OmbrioIO::AppendLas(path, writer.header, writer.points)) {
                return false;
            }
        }
    }
    return progress->SetPos(0.99);
}
