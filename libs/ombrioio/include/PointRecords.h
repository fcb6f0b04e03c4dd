// Point, header and extent records shared by the program and every library.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace OmbrioIO {

// One point with all its attributes; coordinates are scaled (record × scale + offset).
struct PointCloud {
    double x = 0;
    double y = 0;
    double z = 0;
    double gpsTime = 0;
    uint16_t intensity = 0;
    int8_t scanAngleRank = 0;
    uint16_t returnNumber = 0;
    uint8_t classification = 0;
    uint8_t userData = 0;
    uint16_t numberOfReturns = 0;
    uint16_t red = 0;
    uint16_t green = 0;
    uint16_t blue = 0;
    uint16_t flightLineEdge = 0;
    uint16_t scanDirection = 0;
    uint16_t pointSourceId = 0;
    // The record this point was read from (opened file in the high 32 bits, record index in
    // the low), or 0: a writer of the same point format starts from that record, so the bytes
    // no field above holds (flags, scanner channel, NIR, wave packets, extra bytes) are kept.
    uint64_t source = 0;
};

struct XYZ {
    double x = 0;
    double y = 0;
    double z = 0;
};

// A variable-length record of a LAS file, kept byte for byte.
struct VariableLengthRecord {
    uint16_t reserved = 0;
    std::string userId;      // up to 16 bytes
    uint16_t recordId = 0;
    std::string description; // up to 32 bytes
    std::vector<uint8_t> data;
    bool extended = false;   // stored after the points (LAS 1.4 extended VLR)
    bool waveform = false;   // the waveform data packet record the records' wave packets point into
};

// The coordinate reference of a LAS file: the variable-length records of its header (the
// georeferencing ones are "LASF_Projection") and its extended records, kept byte for byte
// so that a written file carries them unchanged. Writers keep the extra-bytes description
// only when the header's record length carries the extra bytes.
struct SpatialReference {
    std::vector<VariableLengthRecord> records;

    bool empty() const { return records.empty(); }
    // The OGC WKT the records hold (record 2112), or empty.
    std::string GetWKT() const
    {
        for (const VariableLengthRecord& r : records) {
            if (r.userId == "LASF_Projection" && r.recordId == 2112) {
                std::string wkt(r.data.begin(), r.data.end());
                while (!wkt.empty() && wkt.back() == '\0') wkt.pop_back();
                return wkt;
            }
        }
        return {};
    }
};

// The LAS public header as the system keeps it.
struct PointHeader {
    std::string spareText1;
    uint8_t versionMajor = 0;
    uint8_t versionMinor = 0;
    uint32_t fileSourceId = 0;
    uint16_t reserved = 0;
    std::array<uint8_t, 16> projectId{};
    std::string systemId;
    std::string softwareId;
    uint16_t creationDOY = 0;
    uint16_t creationYear = 0;
    uint16_t headerSize = 0;
    uint32_t dataOffset = 0;
    uint32_t recordsCount = 0;
    uint32_t headerPadding = 0;
    uint8_t dataFormatId = 0;
    uint16_t dataRecordLength = 0;
    uint32_t pointRecordsCount = 0;
    std::array<uint32_t, 5> pointRecordsByReturn{};
    double scaleX = 0, scaleY = 0, scaleZ = 0;
    double offsetX = 0, offsetY = 0, offsetZ = 0;
    double minX = 0, minY = 0, minZ = 0;
    double maxX = 0, maxY = 0, maxZ = 0;
    SpatialReference srs;
    std::string spareText2;
    uint8_t compressed = 0;
};

struct LASExtent {
    std::string path;
    double minX = 0;
    double maxX = 0;
    double minY = 0;
    double maxY = 0;
    double minZ = 0;
    double maxZ = 0;
};

} // namespace OmbrioIO
