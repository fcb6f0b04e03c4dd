// Open LAS files (read-only mappings with their parsed header) and their spatial indexes,
// kept in a small process-wide cache that revalidates the file on every use.
#pragma once

#include "LasFormat.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace OmbrioIO::las {

// Identity of a file on disk as stat() gives it.
struct FileKey {
    uint64_t device = 0, inode = 0, size = 0;
    int64_t mtimeNs = 0, ctimeNs = 0;
    bool operator==(const FileKey& o) const
    {
        return device == o.device && inode == o.inode && size == o.size && mtimeNs == o.mtimeNs &&
               ctimeNs == o.ctimeNs;
    }
    bool operator!=(const FileKey& o) const { return !(*this == o); }
};

bool StatFile(const std::string& path, FileKey& key);

// A whole file mapped read-only.
class Mapping {
public:
    Mapping(const uint8_t* data, uint64_t size) : data_(data), size_(size) {}
    ~Mapping();
    Mapping(const Mapping&) = delete;
    Mapping& operator=(const Mapping&) = delete;
    const uint8_t* data() const { return data_; }
    uint64_t size() const { return size_; }

private:
    const uint8_t* data_;
    uint64_t size_;
};

// A grid over the header extent with the ascending ids of the points of each cell.
struct SpatialIndex {
    double originX = 0, originY = 0, cellSize = 1;
    uint32_t cols = 1, rows = 1;
    std::vector<uint32_t> cellStart; // cols * rows + 1 entries into ids
    std::vector<uint32_t> ids;

    // Ids of the points in the cells the box touches, ascending. Points outside the grid
    // sit in its edge cells.
    void Candidates(double xmin, double xmax, double ymin, double ymax, std::vector<uint32_t>& out) const;
    uint64_t Bytes() const { return (cellStart.size() + ids.size()) * sizeof(uint32_t); }
};

// The fingerprint of a LAS file that an index records; a mismatch makes the index stale.
struct Fingerprint {
    uint64_t fileSize = 0;
    int64_t mtimeNs = 0;
    uint64_t pointCount = 0;
    uint64_t dataOffset = 0;
    uint32_t recordLength = 0;
    uint32_t format = 0;
    double minX = 0, maxX = 0, minY = 0, maxY = 0;
    uint64_t sampleHash = 0;
    bool operator==(const Fingerprint& o) const;
};

struct OpenFile {
    std::string path;
    FileKey key;
    std::shared_ptr<Mapping> map;
    FileLayout layout;
    uint64_t sampleHash = 0;

    // The index in use and the state of `<base>.ldx` it came from or went to.
    std::shared_ptr<const SpatialIndex> index;
    bool indexOnDisk = false;
    FileKey indexKey;

    const uint8_t* Record(uint64_t id) const { return map->data() + layout.dataOffset + id * layout.recordLength; }
    Fingerprint MakeFingerprint() const;
};

// Opens the LAS file at `path`, or reuses a cached opening when the file is unchanged.
// Prints "Unable to Open LAS file!" or "LAS header exception: " with the reason and
// returns null on failure.
std::shared_ptr<OpenFile> OpenLas(const std::string& path);

// The spatial index of an opened file: reused, loaded from `<base>.ldx`, or built (and
// written there when the folder allows it). Null only when memory runs out.
std::shared_ptr<const SpatialIndex> IndexOf(OpenFile& file);

// Drops cached state for a path that is about to be rewritten, and deletes its index file.
void ForgetFile(const std::string& path);

// Builds an index over the records of an opened file.
std::shared_ptr<SpatialIndex> BuildIndex(const OpenFile& file);

} // namespace OmbrioIO::las
