// Writes small LAS files for tests and benchmarks, independently of OmbrioIO's own writer:
// any version 1.0 to 1.4, any point format 0 to 10, chosen scale and offset, optional VLRs.
// Header counts, by-return counts and bounds come from the points written.
#pragma once

#include "PointRecords.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace ombrio_test {

// One variable-length record: 54 bytes of record header, then the data. The file keeps 16 bytes of
// userId and 32 of description, cutting longer texts, and stores the data length in 16 bits, so
// data may hold at most 65535 bytes.
struct LasVlr {
    std::string userId;      // "LASF_Projection" for georeferencing
    uint16_t recordId = 0;   // 2112: OGC WKT
    std::string description;
    std::vector<uint8_t> data;
};

// The setters return the layout itself, so calls can be chained, as in
// LasLayout().Version(4).Format(6). Wkt and ProjectedKey append a record at each call and do not
// replace an earlier one.
struct LasLayout {
    int versionMinor = 2; // 0 .. 4
    int pointFormat = 1;  // 0 .. 10
    // A coordinate is stored as a 32-bit count of scale steps from the offset; a scale of 0.01
    // reaches about 21.4 million units either side of it.
    double scale[3] = {0.01, 0.01, 0.01};
    double offset[3] = {0, 0, 0};
    std::string systemId = "fixture";
    std::string softwareId = "fixture";
    uint16_t creationDOY = 0;
    uint16_t creationYear = 0;
    std::vector<LasVlr> vlrs;

    LasLayout& Version(int minor) { versionMinor = minor; return *this; }
    LasLayout& Format(int format) { pointFormat = format; return *this; }
    LasLayout& Scale(double s) { scale[0] = scale[1] = scale[2] = s; return *this; }
    LasLayout& Offset(double x, double y, double z = 0) { offset[0] = x; offset[1] = y; offset[2] = z; return *this; }
    // A coordinate system as an OGC WKT VLR.
    LasLayout& Wkt(const std::string& wkt)
    {
        LasVlr v;
        v.userId = "LASF_Projection";
        v.recordId = 2112;
        v.description = "OGC WKT";
        v.data.assign(wkt.begin(), wkt.end());
        // The WKT text in a LAS record ends with a null byte, which the string's own range leaves
        // out.
        v.data.push_back(0);
        vlrs.push_back(v);
        return *this;
    }
    // A coordinate system as a GeoTIFF key directory with one ProjectedCSTypeGeoKey.
    LasLayout& ProjectedKey(uint16_t epsg)
    {
        LasVlr v;
        v.userId = "LASF_Projection";
        v.recordId = 34735;
        v.description = "GeoTIFF GeoKeyDirectoryTag";
        // The first four values are the directory header: version 1, revision 1.0, one key. The
        // other four are the key itself: its id, location 0 for a value held in the entry, a count
        // of 1 and the EPSG code.
        for (uint16_t k : {uint16_t(1), uint16_t(1), uint16_t(0), uint16_t(1), uint16_t(3072), uint16_t(0),
                           uint16_t(1), epsg}) {
            // Low byte first, as LAS data is little-endian: 3072 (0x0C00) becomes 00 0C.
            v.data.push_back(uint8_t(k & 0xff));
            v.data.push_back(uint8_t(k >> 8));
        }
        vlrs.push_back(v);
        return *this;
    }
};

// Bytes of one point record of a format (0 when the format is unknown).
inline int LasRecordLength(int format)
{
    // The largest entry must not exceed kLongestRecord, because Add builds each record in a buffer
    // of that size.
    static const int lengths[] = {20, 28, 26, 34, 57, 63, 30, 36, 38, 59, 67};
    return format >= 0 && format <= 10 ? lengths[format] : 0;
}

// Streams points into a LAS file; the header is written by Close.
class LasFileWriter {
public:
    LasFileWriter(const std::string& path, const LasLayout& layout) : layout_(layout)
    {
        recordLength_ = LasRecordLength(layout.pointFormat);
        // A rejected layout or a failed open leaves file_ null, and Add and Close then return
        // false.
        if (recordLength_ == 0 || layout.versionMinor < 0 || layout.versionMinor > 4) return;
        file_ = std::fopen(path.c_str(), "wb");
        if (!file_) return;
        headerSize_ = layout.versionMinor >= 4 ? 375 : layout.versionMinor == 3 ? 235 : 227;
        size_t vlrBytes = 0;
        for (const LasVlr& v : layout.vlrs) vlrBytes += 54 + v.data.size();
        // Points start right after the records: version 1.2 with one ProjectedKey record (16 bytes
        // of data) gives 227 + 54 + 16 = 297.
        dataOffset_ = headerSize_ + vlrBytes;
        // The header part goes out as zeros to hold its place, since counts and bounds are known
        // only at Close. The variable-length records are already final here.
        std::vector<char> head(dataOffset_, 0);
        size_t at = headerSize_;
        for (const LasVlr& v : layout.vlrs) {
            Text(head.data(), at + 2, v.userId, 16);
            Put(head.data(), at + 18, v.recordId);
            Put(head.data(), at + 20, static_cast<uint16_t>(v.data.size()));
            Text(head.data(), at + 22, v.description, 32);
            if (!v.data.empty()) std::memcpy(head.data() + at + 54, v.data.data(), v.data.size());
            at += 54 + v.data.size();
        }
        // The only place that can set ok_ to true; any later failure clears it for good.
        ok_ = std::fwrite(head.data(), 1, head.size(), file_) == head.size();
        buffer_.reserve(static_cast<size_t>(recordLength_) * 4096);
    }
    // The result is lost here, so a caller who needs to know whether the file is whole must call
    // Close itself.
    ~LasFileWriter() { Close(); }
    LasFileWriter(const LasFileWriter&) = delete;
    LasFileWriter& operator=(const LasFileWriter&) = delete;

    // False when the file could not be opened or a coordinate does not fit the record.
    bool Add(const OmbrioIO::PointCloud& p)
    {
        if (!file_) return false;
        int32_t xyz[3];
        const double v[3] = {p.x, p.y, p.z};
        for (int a = 0; a < 3; ++a) {
            // Rounds to the nearest step: 12.347 with scale 0.01 and offset 0 becomes 1235, read
            // back as 12.35.
            const double n = std::round((v[a] - layout_.offset[a]) / layout_.scale[a]);
            // Written as a negated range test so that NaN, for which every comparison is false, is
            // rejected too. The cleared ok_ makes Close report the failure as well.
            if (!(n >= std::numeric_limits<int32_t>::min() && n <= std::numeric_limits<int32_t>::max())) {
                ok_ = false;
                return false;
            }
            xyz[a] = static_cast<int32_t>(n);
            // Bounds use the value a reader will decode, 12.35 and not 12.347, so the header
            // agrees with the stored points.
            const double q = xyz[a] * layout_.scale[a] + layout_.offset[a];
            min_[a] = std::min(min_[a], q);
            max_[a] = std::max(max_[a], q);
        }
        // Fields that are not filled below, such as the waveform and near-infrared parts of some
        // formats, stay zero.
        char rec[kLongestRecord] = {};
        for (int a = 0; a < 3; ++a) Put(rec, 4 * a, xyz[a]);
        Put(rec, 12, p.intensity);
        const int format = layout_.pointFormat;
        // Offset 0 means the format lacks the field; that is unambiguous because x occupies the
        // start of each record.
        size_t gps = 0, rgb = 0;
        if (format <= 5) {
            // Return number in bits 0-2, number of returns in bits 3-5: return 2 of 3 gives 2 + 24
            // = 26, and a set scan direction adds 64.
            rec[14] = static_cast<char>((p.returnNumber & 7) | ((p.numberOfReturns & 7) << 3) |
                                        ((p.scanDirection & 1) << 6) | ((p.flightLineEdge & 1) << 7));
            rec[15] = static_cast<char>(p.classification);
            rec[16] = static_cast<char>(p.scanAngleRank);
            rec[17] = static_cast<char>(p.userData);
            Put(rec, 18, p.pointSourceId);
            gps = format == 1 || format >= 3 ? 20 : 0;
            // Colour follows the GPS time where there is one, hence 28 in formats 3 and 5 but 20
            // in format 2.
            rgb = format == 2 ? 20 : (format == 3 || format == 5) ? 28 : 0;
        } else {
            // Formats from 6 on give both return fields four bits: return 2 of 3 gives 2 + 48 =
            // 50.
            rec[14] = static_cast<char>((p.returnNumber & 15) | ((p.numberOfReturns & 15) << 4));
            rec[15] = static_cast<char>(((p.scanDirection & 1) << 6) | ((p.flightLineEdge & 1) << 7));
            rec[16] = static_cast<char>(p.classification);
            rec[17] = static_cast<char>(p.userData);
            // These formats store the angle in steps of 0.006 degrees, so a rank of 15 becomes
            // 2500.
            Put(rec, 18, static_cast<int16_t>(std::lround(p.scanAngleRank / 0.006)));
            Put(rec, 20, p.pointSourceId);
            gps = 22;
            rgb = format == 7 || format == 8 || format == 10 ? 30 : 0;
        }
        if (gps) Put(rec, gps, p.gpsTime);
        if (rgb) {
            Put(rec, rgb, p.red);
            Put(rec, rgb + 2, p.green);
            Put(rec, rgb + 4, p.blue);
        }
        buffer_.insert(buffer_.end(), rec, rec + recordLength_);
        const unsigned maxReturn = format >= 6 ? 15 : 5;
        // A return number outside the range, 0 for example, is left out of the by-return counts,
        // though the point still counts in the total.
        if (p.returnNumber >= 1 && p.returnNumber <= maxReturn) ++byReturn_[p.returnNumber - 1];
        ++count_;
        if (buffer_.size() >= static_cast<size_t>(recordLength_) * 4096) Flush();
        return true;
    }

    // Writes the header and closes the file; false when anything failed.
    bool Close()
    {
        // A second call returns false even after a successful first one, so the first result is
        // the one to keep.
        if (!file_) return false;
        // Must come before ok_ is read below, so that a failed write of the last points is
        // reported.
        Flush();
        std::vector<char> head(headerSize_, 0);
        char* h = head.data();
        std::memcpy(h, "LASF", 4);
        h[24] = 1;
        h[25] = static_cast<char>(layout_.versionMinor);
        Text(h, 26, layout_.systemId, 32);
        Text(h, 58, layout_.softwareId, 32);
        Put(h, 90, layout_.creationDOY);
        Put(h, 92, layout_.creationYear);
        Put(h, 94, static_cast<uint16_t>(headerSize_));
        Put(h, 96, static_cast<uint32_t>(dataOffset_));
        Put(h, 100, static_cast<uint32_t>(layout_.vlrs.size()));
        h[104] = static_cast<char>(layout_.pointFormat);
        Put(h, 105, static_cast<uint16_t>(recordLength_));
        // Version 1.4 files with formats from 6 on leave the 32-bit counts zero and rely on the
        // 64-bit ones. Earlier versions have no 64-bit fields, so there the 32-bit counts are
        // filled for any format.
        const bool legacy = (layout_.pointFormat <= 5 || layout_.versionMinor < 4) && count_ <= std::numeric_limits<uint32_t>::max();
        Put(h, 107, legacy ? static_cast<uint32_t>(count_) : uint32_t(0));
        for (int i = 0; i < 5; ++i) Put(h, 111 + 4 * i, legacy ? static_cast<uint32_t>(byReturn_[i]) : uint32_t(0));
        for (int a = 0; a < 3; ++a) Put(h, 131 + 8 * a, layout_.scale[a]);
        for (int a = 0; a < 3; ++a) Put(h, 155 + 8 * a, layout_.offset[a]);
        // Without points the bounds still hold their extreme start values, which must not reach
        // the header.
        if (count_ == 0) min_[0] = min_[1] = min_[2] = max_[0] = max_[1] = max_[2] = 0;
        for (int a = 0; a < 3; ++a) {
            // Each axis stores its maximum before its minimum: x at 179 and 187, y at 195 and 203.
            Put(h, 179 + 16 * a, max_[a]);
            Put(h, 187 + 16 * a, min_[a]);
        }
        if (layout_.versionMinor >= 4) {
            Put(h, 247, count_);
            // Fifteen counts of 8 bytes from 255 on end exactly at 375, the size of this header.
            for (int i = 0; i < 15; ++i) Put(h, 255 + 8 * i, byReturn_[i]);
        }
        // Overwrites just the zeros reserved by the constructor; records and points behind them
        // stay as they are.
        bool ok = ok_ && std::fseek(file_, 0, SEEK_SET) == 0 &&
                  std::fwrite(h, 1, head.size(), file_) == head.size();
        // fclose stands first so that the file is closed even after a failure; it can also report
        // a late write error.
        ok = std::fclose(file_) == 0 && ok;
        file_ = nullptr;
        return ok;
    }

private:
    static constexpr int kLongestRecord = 67;

    // Copies bytes because many offsets, such as 105, are unaligned. The value's type sets the
    // field width, hence the casts at the calls, and the byte order is the host's, which must be
    // little-endian for LAS.
    template <typename T>
    static void Put(char* at, size_t offset, T value) { std::memcpy(at + offset, &value, sizeof value); }
    static void Text(char* at, size_t offset, const std::string& s, size_t width)
    {
        // The rest of the field keeps the zeros of the buffer; a text that fills the whole width
        // gets no terminator.
        std::memcpy(at + offset, s.data(), std::min(s.size(), width));
    }
    void Flush()
    {
        // Needs an open file, which both callers check. The buffer is emptied even after a failed
        // write, and ok_ remembers the failure.
        if (!buffer_.empty() && std::fwrite(buffer_.data(), 1, buffer_.size(), file_) != buffer_.size()) ok_ = false;
        buffer_.clear();
    }

    LasLayout layout_;
    std::FILE* file_ = nullptr;
    bool ok_ = false;
    int recordLength_ = 0;
    size_t headerSize_ = 227;
    size_t dataOffset_ = 227;
    // Start values are inverted so that the first point sets both bounds.
    double min_[3] = {std::numeric_limits<double>::max(), std::numeric_limits<double>::max(),
                      std::numeric_limits<double>::max()};
    double max_[3] = {std::numeric_limits<double>::lowest(), std::numeric_limits<double>::lowest(),
                      std::numeric_limits<double>::lowest()};
    uint64_t count_ = 0;
    uint64_t byReturn_[15] = {};
    std::vector<char> buffer_;
};

// Writes `points` as one LAS file; false when it could not be written whole.
inline bool WriteLasFile(const std::string& path, const std::vector<OmbrioIO::PointCloud>& points,
                         const LasLayout& layout = LasLayout())
{
    LasFileWriter writer(path, layout);
    bool ok = true;
    // Add stands before ok so that the remaining points are still tried after one is rejected;
    // Close below is placed first for the same reason.
    for (const OmbrioIO::PointCloud& p : points) ok = writer.Add(p) && ok;
    return writer.Close() && ok;
}

// The layout a header asks for: version, format, scale, offset, texts, dates and its
// variable-length records.
inline LasLayout LayoutOf(const OmbrioIO::PointHeader& h)
{
    LasLayout layout;
    layout.versionMinor = h.versionMinor;
    layout.pointFormat = h.dataFormatId;
    layout.scale[0] = h.scaleX;
    layout.scale[1] = h.scaleY;
    layout.scale[2] = h.scaleZ;
    layout.offset[0] = h.offsetX;
    layout.offset[1] = h.offsetY;
    layout.offset[2] = h.offsetZ;
    layout.systemId = h.systemId;
    layout.softwareId = h.softwareId;
    layout.creationDOY = h.creationDOY;
    layout.creationYear = h.creationYear;
    for (const OmbrioIO::VariableLengthRecord& r : h.srs.records) {
        // Extended records have a different layout and belong after the points, so they cannot go
        // among the records written here.
        if (r.extended) continue;
        LasVlr v;
        v.userId = r.userId;
        v.recordId = r.recordId;
        v.description = r.description;
        v.data = r.data;
        layout.vlrs.push_back(v);
    }
    return layout;
}

// A point of the given position, class and return, other fields zero.
inline OmbrioIO::PointCloud LasPoint(double x, double y, double z, uint8_t classification = 1,
                                     uint16_t returnNumber = 1, uint16_t numberOfReturns = 1)
{
    OmbrioIO::PointCloud p;
    p.x = x;
    p.y = y;
    p.z = z;
    p.classification = classification;
    p.returnNumber = returnNumber;
    p.numberOfReturns = numberOfReturns;
    return p;
}

} // namespace ombrio_test
