// Writing LAS files: WriteLas creates a file, AppendLas grows one made that way.
#include "LASIO.h"

#include "LasFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <cstring>
#include <iostream>
#include <limits>
#include <memory>

namespace OmbrioIO {

namespace {

using las::Load;
using las::Store;

struct Target {
    int format = 3;
    int minor = 2;
    uint16_t recordLength = 34;
    bool extraBytes = false; // records carry the extra bytes the header's description declares
};

bool IsExtraBytesDescription(const VariableLengthRecord& r) { return r.userId == "LASF_Spec" && r.recordId == 4; }

Target TargetOf(const PointHeader& h)
{
    Target t;
    t.format = las::WrittenFormat(h);
    t.minor = h.versionMajor == 1 ? std::min<int>(h.versionMinor, 4) : 2;
    if (t.format >= 6) t.minor = 4;
    else if (t.format >= 4) t.minor = std::max(t.minor, 3);
    t.recordLength = las::WrittenRecordLength(h);
    t.extraBytes = t.recordLength > las::kMinRecordLength[t.format];
    return t;
}

// The records points were read from, for writing them back over a copy of their own record:
// those held in memory, else those of the file, while it is the one read.
class SourceRecords {
public:
    SourceRecords(int format, uint32_t length, const las::HeldRecords* held = nullptr)
        : format_(format), length_(length),
          held_(held && held->tag != 0 && held->format == format && held->length == length ? held : nullptr)
    {
    }

    // The record of the point's source when it has the format and length written, else null.
    // Records found stay readable for as long as this lasts.
    const uint8_t* Find(uint64_t source)
    {
        // Points mostly come in the order of the held records, or from the file the last one
        // came from.
        if (held_ && next_ < held_->count && source == (held_->tag | held_->Id(next_))) return held_->Record(next_++);
        const uint64_t id = source & 0xFFFFFFFFu;
        if ((source >> 32) == fileTag_ && id < fileEnd_) return fileRecords_ + id * length_;
        return FindAnew(source);
    }

    // The record of a point whose source has another format or length (null when Find found
    // one, or there is none), with that source's layout. Called after Find for the same point.
    const uint8_t* FindOther(uint64_t source, const las::FileLayout*& layout) const
    {
        const uint64_t id = source & 0xFFFFFFFFu;
        if (!other_ || (source >> 32) != tag_ || id >= other_->layout.Readable()) return nullptr;
        layout = &other_->layout;
        return other_->Record(id);
    }

private:
    // Kept out of line, so that the common case above is inlined into the encoding loop.
    [[gnu::noinline]] const uint8_t* FindAnew(uint64_t source)
    {
        const uint64_t tag = source >> 32;
        if (tag == 0) return nullptr;
        if (held_ && (tag << 32) == held_->tag)
            if (const uint8_t* raw = FindHeld(static_cast<uint32_t>(source))) return raw;
        if (tag != tag_) {
            tag_ = tag;
            auto known = std::find_if(opened_.begin(), opened_.end(), [tag](const Opened& o) { return o.tag == tag; });
            if (known == opened_.end()) {
                std::shared_ptr<las::OpenFile> f = las::OpenSource(source);
                const bool fits = f && f->layout.format == format_ && f->layout.recordLength == length_;
                known = opened_.emplace(opened_.end(), Opened{tag, std::move(f), fits});
            }
            file_ = known->fits ? known->file.get() : nullptr;
            other_ = known->fits ? nullptr : known->file.get();
        }
        fileTag_ = 0;
        fileEnd_ = 0;
        const uint64_t id = source & 0xFFFFFFFFu;
        if (!file_ || id >= file_->layout.Readable()) return nullptr;
        if (!held_ || (tag << 32) != held_->tag) {
            fileTag_ = tag;
            fileEnd_ = file_->layout.Readable();
            fileRecords_ = file_->Record(0);
        }
        return file_->Record(id);
    }

    // Points mostly come in the order of the held records, a few skipped: the search steps on
    // from where the last one was found before it searches them all.
    const uint8_t* FindHeld(uint32_t id)
    {
        const las::HeldRecords& h = *held_;
        const size_t n = h.count;
        size_t k = next_;
        for (int step = 0; step < 16 && k < n && h.Id(k) < id; ++step) ++k;
        if (k >= n || h.Id(k) != id) {
            size_t lo = 0, hi = n;
            while (lo < hi) {
                const size_t mid = lo + (hi - lo) / 2;
                if (h.Id(mid) < id)
                    lo = mid + 1;
                else
                    hi = mid;
            }
            k = lo;
            if (k >= n || h.Id(k) != id) return nullptr;
        }
        next_ = k + 1;
        return h.Record(k);
    }

    int format_;
    uint32_t length_;
    const las::HeldRecords* held_;
    size_t next_ = 0;
    // The file of the last record found in one, unless held records come first for it: its
    // tag, readable records and where they start.
    uint64_t fileTag_ = 0;
    uint64_t fileEnd_ = 0;
    const uint8_t* fileRecords_ = nullptr;
    uint64_t tag_ = 0;
    const las::OpenFile* file_ = nullptr;  // the opening tagged tag_ when its records fit
    const las::OpenFile* other_ = nullptr; // the opening tagged tag_ when they do not
    // Every opening looked up, kept (null when gone): the records found for one piece of
    // points may lie in several.
    struct Opened {
        uint64_t tag;
        std::shared_ptr<las::OpenFile> file;
        bool fits; // of the format and length written
    };
    std::vector<Opened> opened_;
};

// Bounds, counts and the quantisation check of the points to be written.
struct Summary {
    double minX = 0, maxX = 0, minY = 0, maxY = 0, minZ = 0, maxZ = 0;
    std::array<uint64_t, 15> byReturn{};
    uint64_t count = 0;
};

inline double Rounded(double q) { return q < 0 ? q - 0.5 : q + 0.5; }
inline int32_t Quantise(double v, double offset, double scale)
{
    return static_cast<int32_t>(Rounded((v - offset) / scale));
}
inline bool FitsInt32(double v, double offset, double scale)
{
    const double r = Rounded((v - offset) / scale);
    return r > -2147483649.0 && r < 2147483648.0;
}

bool CheckScales(const PointHeader& h)
{
    for (double s : {h.scaleX, h.scaleY, h.scaleZ, h.offsetX, h.offsetY, h.offsetZ}) {
        if (!std::isfinite(s)) {
            std::cout << "LAS writer exception: a scale factor or offset is not a number" << std::endl;
            return false;
        }
    }
    if (h.scaleX == 0 || h.scaleY == 0 || h.scaleZ == 0) {
        std::cout << "LAS writer exception: a scale factor is zero" << std::endl;
        return false;
    }
    return true;
}

// Fills `s` from the points; false (with a message) when a coordinate is not finite or does
// not fit 32 bits with the header's scale and offset.
bool Summarise(const std::vector<PointCloud>& points, const PointHeader& h, Summary& s)
{
    s = Summary();
    s.count = points.size();
    if (points.empty()) return true;
    double mnx = points[0].x, mxx = mnx, mny = points[0].y, mxy = mny, mnz = points[0].z, mxz = mnz;
    bool finite = true;
    for (const PointCloud& p : points) {
        mnx = std::min(mnx, p.x);
        mxx = std::max(mxx, p.x);
        mny = std::min(mny, p.y);
        mxy = std::max(mxy, p.y);
        mnz = std::min(mnz, p.z);
        mxz = std::max(mxz, p.z);
        finite = finite && std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z);
        if (p.returnNumber >= 1 && p.returnNumber <= 15) ++s.byReturn[p.returnNumber - 1];
    }
    if (!finite) {
        std::cout << "LAS writer exception: a point coordinate is not a number" << std::endl;
        return false;
    }
    if (!FitsInt32(mnx, h.offsetX, h.scaleX) || !FitsInt32(mxx, h.offsetX, h.scaleX) ||
        !FitsInt32(mny, h.offsetY, h.scaleY) || !FitsInt32(mxy, h.offsetY, h.scaleY) ||
        !FitsInt32(mnz, h.offsetZ, h.scaleZ) || !FitsInt32(mxz, h.offsetZ, h.scaleZ)) {
        std::cout << "LAS writer exception: a coordinate does not fit 32 bits with the header's scale and offset"
                  << std::endl;
        return false;
    }
    // The bounds of the stored values; rounding is monotone, so the extremes stay extremes.
    auto stored = [](double v, double o, double sc) { return Quantise(v, o, sc) * sc + o; };
    double a = stored(mnx, h.offsetX, h.scaleX), b = stored(mxx, h.offsetX, h.scaleX);
    s.minX = std::min(a, b), s.maxX = std::max(a, b);
    a = stored(mny, h.offsetY, h.scaleY), b = stored(mxy, h.offsetY, h.scaleY);
    s.minY = std::min(a, b), s.maxY = std::max(a, b);
    a = stored(mnz, h.offsetZ, h.scaleZ), b = stored(mxz, h.offsetZ, h.scaleZ);
    s.minZ = std::min(a, b), s.maxZ = std::max(a, b);
    return true;
}

bool WriteAt(int fd, const void* data, size_t n, uint64_t offset)
{
    const char* p = static_cast<const char*>(data);
    while (n > 0) {
        const ssize_t w = ::pwrite(fd, p, n, static_cast<off_t>(offset));
        if (w < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        p += w;
        n -= static_cast<size_t>(w);
        offset += static_cast<uint64_t>(w);
    }
    return true;
}

void PutText(uint8_t* p, const std::string& s, size_t n)
{
    std::memset(p, 0, n);
    std::memcpy(p, s.data(), std::min(n, s.size()));
}

// Copies `count` records of `stride` bytes.
template <int Fv>
inline void CopyRecords(uint8_t* to, const uint8_t* from, size_t count, uint32_t stride)
{
    if (count == 1 && stride == las::kMinRecordLength[Fv])
        std::memcpy(to, from, las::kMinRecordLength[Fv]); // a few moves rather than a call
    else
        std::memcpy(to, from, count * stride);
}

// Encodes points [first, first + n) to `rec`, records `stride` bytes apart. A point read from
// a record of this format and length is written over a copy of that record; the bytes no field
// fills are zero in the others.
template <int Fv>
void EncodePoints(const std::vector<PointCloud>& points, size_t first, size_t n, const PointHeader& h,
                  uint32_t stride, uint8_t* rec, SourceRecords& sources)
{
    if constexpr (las::kFieldsFillRecord<Fv>) {
        if (stride == las::kMinRecordLength[Fv]) {
            // The fields fill the record: only the few bits they lack are taken from the source.
            for (size_t i = first; i < first + n; ++i, rec += stride) {
                const PointCloud& c = points[i];
                const int32_t X = Quantise(c.x, h.offsetX, h.scaleX), Y = Quantise(c.y, h.offsetY, h.scaleY),
                              Z = Quantise(c.z, h.offsetZ, h.scaleZ);
                const las::FileLayout* from = nullptr;
                if (const uint8_t* raw = sources.Find(c.source)) {
                    las::EncodeKeeping<Fv>(rec, raw, X, Y, Z, c);
                } else if (const uint8_t* other = sources.FindOther(c.source, from)) {
                    las::EncodeAs<Fv>(rec, X, Y, Z, c);
                    las::CarryFrom<Fv>(rec, other, from->format, from->recordLength, stride, c);
                } else {
                    las::EncodeAs<Fv>(rec, X, Y, Z, c);
                }
            }
            return;
        }
    }
    constexpr size_t kPiece = 256;
    const uint8_t* raws[kPiece];
    // Records of another layout, for the points whose own record is not copied.
    const uint8_t* others[kPiece];
    const las::FileLayout* layouts[kPiece];
    for (size_t at = first; at < first + n; at += kPiece) {
        const size_t m = std::min(kPiece, first + n - at);
        bool anyOther = false;
        for (size_t k = 0; k < m; ++k) {
            raws[k] = sources.Find(points[at + k].source);
            others[k] = raws[k] ? nullptr : sources.FindOther(points[at + k].source, layouts[k]);
            anyOther = anyOther || others[k];
        }
        // Records that follow each other where they come from are copied together, and the
        // records of points without one are cleared together.
        for (size_t k = 0; k < m;) {
            size_t e = k + 1;
            if (raws[k]) {
                while (e < m && raws[e] == raws[e - 1] + stride) ++e;
                CopyRecords<Fv>(rec + k * stride, raws[k], e - k, stride);
            } else {
                while (e < m && !raws[e]) ++e;
                std::memset(rec + k * stride, 0, (e - k) * stride);
            }
            k = e;
        }
        for (size_t k = 0; k < m; ++k, rec += stride) {
            const PointCloud& c = points[at + k];
            const int32_t X = Quantise(c.x, h.offsetX, h.scaleX), Y = Quantise(c.y, h.offsetY, h.scaleY),
                          Z = Quantise(c.z, h.offsetZ, h.scaleZ);
            if (raws[k]) {
                las::EncodeInPlace<Fv>(rec, X, Y, Z, c);
            } else {
                las::EncodeAs<Fv>(rec, X, Y, Z, c);
                if (anyOther && others[k])
                    las::CarryFrom<Fv>(rec, others[k], layouts[k]->format, layouts[k]->recordLength, stride, c);
            }
        }
    }
}

// Encodes and writes the points in chunks from `offset`; records are `stride` bytes.
bool WritePoints(int fd, uint64_t offset, const std::vector<PointCloud>& points, const PointHeader& h,
                 int format, uint32_t stride)
{
    constexpr size_t kChunk = 32768;
    std::vector<uint8_t> buffer(std::min(points.size(), kChunk) * stride, 0);
    SourceRecords sources(format, stride);
    bool ok = true;
    las::DispatchFormat(format, [&](auto F) {
        for (size_t first = 0; first < points.size() && ok; first += kChunk) {
            const size_t n = std::min(kChunk, points.size() - first);
            EncodePoints<decltype(F)::value>(points, first, n, h, stride, buffer.data(), sources);
            ok = WriteAt(fd, buffer.data(), n * stride, offset);
            offset += uint64_t(n) * stride;
        }
    });
    return ok;
}

bool Writable(const VariableLengthRecord& r, const Target& t)
{
    // Without the extra bytes in the records their description would lie.
    if (IsExtraBytesDescription(r) && !t.extraBytes) return false;
    // Waveform data go only with records that can point into them.
    if (r.waveform && !las::HasWavePackets(t.format)) return false;
    if (r.userId == "laszip encoded") return false;
    return true;
}

std::vector<uint8_t> RecordBytes(const VariableLengthRecord& r, bool extended)
{
    const size_t headSize = extended ? las::kEvlrHeaderSize : las::kVlrHeaderSize;
    std::vector<uint8_t> b(headSize + r.data.size(), 0);
    Store<uint16_t>(b.data(), r.reserved);
    PutText(b.data() + 2, r.userId, 16);
    Store<uint16_t>(b.data() + 18, r.recordId);
    if (extended) {
        Store<uint64_t>(b.data() + 20, r.data.size());
        PutText(b.data() + 28, r.description, 32);
    } else {
        Store<uint16_t>(b.data() + 20, static_cast<uint16_t>(r.data.size()));
        PutText(b.data() + 22, r.description, 32);
    }
    std::copy(r.data.begin(), r.data.end(), b.begin() + headSize);
    return b;
}

// The fields every written header takes from the caller's header.
void PutCallerFields(uint8_t* b, const PointHeader& h)
{
    Store<uint16_t>(b + 4, static_cast<uint16_t>(h.fileSourceId & 0xFFFF));
    Store<uint16_t>(b + 6, h.reserved);
    std::memcpy(b + 8, h.projectId.data(), 16);
    PutText(b + 26, h.systemId, 32);
    PutText(b + 58, "Ombrio", 32);
    Store<uint16_t>(b + 90, h.creationDOY);
    Store<uint16_t>(b + 92, h.creationYear);
}

// The global encoding's waveform bits and the header's start of the waveform data packet
// record (`start`, 0 when none is written): records of a format without wave packets point
// nowhere, and an internal record written makes the data internal.
void PutWaveform(uint8_t* b, int minor, int format, uint64_t start)
{
    uint16_t encoding = Load<uint16_t>(b + 6);
    if (!las::HasWavePackets(format))
        encoding &= static_cast<uint16_t>(~(las::kWaveformInternal | las::kWaveformExternal));
    else if (start != 0)
        encoding = static_cast<uint16_t>((encoding | las::kWaveformInternal) & ~las::kWaveformExternal);
    else
        encoding &= static_cast<uint16_t>(~las::kWaveformInternal);
    Store<uint16_t>(b + 6, encoding);
    if (minor >= 3) Store<uint64_t>(b + 227, start);
}

// Counts and bounds of the points in a header block of the given version and format.
void PutCountsAndBounds(uint8_t* b, int minor, int format, const Summary& s)
{
    const bool legacyFits = format < 6 && s.count <= UINT32_MAX;
    Store<uint32_t>(b + 107, legacyFits ? static_cast<uint32_t>(s.count) : 0);
    for (int i = 0; i < 5; ++i)
        Store<uint32_t>(b + 111 + 4 * i, legacyFits ? static_cast<uint32_t>(std::min<uint64_t>(s.byReturn[i], UINT32_MAX)) : 0);
    Store<double>(b + 179, s.maxX);
    Store<double>(b + 187, s.minX);
    Store<double>(b + 195, s.maxY);
    Store<double>(b + 203, s.minY);
    Store<double>(b + 211, s.maxZ);
    Store<double>(b + 219, s.minZ);
    if (minor >= 4) {
        Store<uint64_t>(b + 247, s.count);
        for (int i = 0; i < 15; ++i) Store<uint64_t>(b + 255 + 8 * i, s.byReturn[i]);
    }
}

bool Fail(int fd, const char* what)
{
    std::cout << "LAS writer exception: " << what << ": " << std::strerror(errno) << std::endl;
    if (fd >= 0) ::close(fd);
    return false;
}

} // namespace

bool CLASIO::WriteLas(std::string outPath)
{
    const Target t = TargetOf(header);
    if (!CheckScales(header)) return false;
    Summary s;
    if (!Summarise(points, header, s)) return false;
    if (s.count > static_cast<uint64_t>(INT_MAX)) {
        std::cout << "LAS writer exception: too many points for one file" << std::endl;
        return false;
    }

    // Layout: header, VLRs, the LAS 1.0 start signature, points, extended VLRs (LAS 1.4).
    const uint16_t headerSize = las::HeaderSizeForMinor(t.minor);
    std::vector<uint8_t> vlrs;
    std::vector<uint8_t> evlrs;
    uint32_t vlrCount = 0, evlrCount = 0;
    // Where the waveform data packet record starts within `evlrs`: after the points, an extended
    // record of LAS 1.4 or the one record that follows the points in LAS 1.3.
    int64_t waveformAt = -1;
    for (const VariableLengthRecord& r : header.srs.records) {
        if (!Writable(r, t)) continue;
        if (r.waveform) {
            if (waveformAt >= 0) continue; // a file holds one
            waveformAt = static_cast<int64_t>(evlrs.size());
            const std::vector<uint8_t> b = RecordBytes(r, true);
            evlrs.insert(evlrs.end(), b.begin(), b.end());
            if (t.minor >= 4) ++evlrCount;
            continue;
        }
        const bool fitsVlr = r.data.size() <= 65535;
        const bool asEvlr = t.minor >= 4 && (r.extended || !fitsVlr);
        if (asEvlr) {
            const std::vector<uint8_t> b = RecordBytes(r, true);
            evlrs.insert(evlrs.end(), b.begin(), b.end());
            ++evlrCount;
        } else if (fitsVlr) {
            const std::vector<uint8_t> b = RecordBytes(r, false);
            vlrs.insert(vlrs.end(), b.begin(), b.end());
            ++vlrCount;
        }
    }
    const uint64_t dataOffset = headerSize + vlrs.size() + (t.minor == 0 ? 2 : 0);
    if (dataOffset > UINT32_MAX) {
        std::cout << "LAS writer exception: the variable-length records are too large" << std::endl;
        return false;
    }

    std::vector<uint8_t> head(headerSize, 0);
    uint8_t* b = head.data();
    std::memcpy(b, "LASF", 4);
    PutCallerFields(b, header);
    b[24] = 1;
    b[25] = static_cast<uint8_t>(t.minor);
    Store<uint16_t>(b + 94, headerSize);
    Store<uint32_t>(b + 96, static_cast<uint32_t>(dataOffset));
    Store<uint32_t>(b + 100, vlrCount);
    b[104] = static_cast<uint8_t>(t.format);
    Store<uint16_t>(b + 105, t.recordLength);
    Store<double>(b + 131, header.scaleX);
    Store<double>(b + 139, header.scaleY);
    Store<double>(b + 147, header.scaleZ);
    Store<double>(b + 155, header.offsetX);
    Store<double>(b + 163, header.offsetY);
    Store<double>(b + 171, header.offsetZ);
    PutCountsAndBounds(b, t.minor, t.format, s);
    const uint64_t pointsEnd = dataOffset + s.count * t.recordLength;
    if (t.minor >= 4) {
        Store<uint64_t>(b + 235, evlrCount ? pointsEnd : 0);
        Store<uint32_t>(b + 243, evlrCount);
    }
    PutWaveform(b, t.minor, t.format, waveformAt >= 0 ? pointsEnd + static_cast<uint64_t>(waveformAt) : 0);
    if (t.minor == 0) {
        vlrs.push_back(0xDD);
        vlrs.push_back(0xCC);
    }

    const int fd = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
        std::cout << "Unable to Open LAS file!" << std::endl;
        return false;
    }
    las::ForgetFile(outPath);
    if (!WriteAt(fd, head.data(), head.size(), 0) || !WriteAt(fd, vlrs.data(), vlrs.size(), headerSize))
        return Fail(fd, "writing the header failed");
    if (!WritePoints(fd, dataOffset, points, header, t.format, t.recordLength))
        return Fail(fd, "writing the points failed");
    if (!evlrs.empty() && !WriteAt(fd, evlrs.data(), evlrs.size(), pointsEnd))
        return Fail(fd, "writing the extended records failed");
    if (::close(fd) != 0) return Fail(-1, "closing the file failed");
    return true;
}

namespace {

// Appends records to the opened file `f` at `path`; `writeRecords(fd, offset, layout)` writes
// the `s.count` records at `offset`. The file must have the header's format, scale and offset.
template <class WriteRecords>
bool AppendRecords(const std::string& path, std::shared_ptr<las::OpenFile> f, PointHeader& header, const Summary& s,
                   const WriteRecords& writeRecords)
{
    const las::FileLayout L = f->layout; // outlives the mapping released below
    const PointHeader& old = L.header;

    // Counts and by-return figures of the records already there, bounds widened by the new ones.
    const uint8_t* data = f->map->data();
    const uint64_t existing = L.Readable();
    const int minor = old.versionMinor;
    Summary total = s;
    total.count = existing + s.count;
    if (total.count > static_cast<uint64_t>(INT_MAX) || (L.format < 6 && minor < 4 && total.count > UINT32_MAX)) {
        std::cout << "LAS writer exception: too many points for one file" << std::endl;
        return false;
    }
    const bool wide = minor >= 4 && old.headerSize >= 375;
    for (int i = 0; i < (wide ? 15 : 5); ++i)
        total.byReturn[i] += wide ? Load<uint64_t>(data + 255 + 8 * i) : Load<uint32_t>(data + 111 + 4 * i);
    if (existing > 0) {
        if (s.count == 0) {
            total.minX = old.minX, total.maxX = old.maxX, total.minY = old.minY;
            total.maxY = old.maxY, total.minZ = old.minZ, total.maxZ = old.maxZ;
        } else {
            total.minX = std::min(s.minX, old.minX), total.maxX = std::max(s.maxX, old.maxX);
            total.minY = std::min(s.minY, old.minY), total.maxY = std::max(s.maxY, old.maxY);
            total.minZ = std::min(s.minZ, old.minZ), total.maxZ = std::max(s.maxZ, old.maxZ);
        }
    }
    const uint64_t pointsStart = L.dataOffset + existing * L.recordLength;
    const uint64_t pointsEnd = pointsStart + s.count * L.recordLength;
    // What follows the points (extended records, waveform data) moves behind the new ones.
    const bool evlrsKept = wide && L.evlrCount > 0 && L.evlrStart >= pointsStart && L.evlrStart < L.fileSize;
    uint64_t trailStart = evlrsKept ? L.evlrStart : L.fileSize;
    const bool waveformKept = L.waveformStart != 0 && L.waveformStart >= pointsStart && L.waveformStart < L.fileSize;
    if (waveformKept) trailStart = std::min(trailStart, L.waveformStart);
    std::vector<uint8_t> evlrs(data + trailStart, data + L.fileSize);
    auto moved = [&](uint64_t at) { return at - trailStart + pointsEnd; };
    std::vector<uint8_t> head(data, data + old.headerSize);
    f.reset();

    const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) {
        std::cout << "Unable to Open LAS file!" << std::endl;
        return false;
    }
    las::ForgetFile(path);
    uint8_t* b = head.data();
    PutCallerFields(b, header);
    PutCountsAndBounds(b, wide ? 4 : std::min(minor, 3), L.format, total);
    if (wide) {
        // A start left pointing past the points would hand some of them to the extended
        // records on the next read.
        Store<uint64_t>(b + 235, evlrsKept ? moved(L.evlrStart) : 0);
        if (!evlrsKept) Store<uint32_t>(b + 243, 0);
    }
    PutWaveform(b, old.headerSize >= 235 ? minor : 2, L.format, waveformKept ? moved(L.waveformStart) : 0);
    if (!writeRecords(fd, pointsStart, L)) return Fail(fd, "writing the points failed");
    if (!evlrs.empty() && !WriteAt(fd, evlrs.data(), evlrs.size(), pointsEnd))
        return Fail(fd, "writing the extended records failed");
    if (::ftruncate(fd, static_cast<off_t>(pointsEnd + evlrs.size())) != 0)
        return Fail(fd, "cutting the file failed");
    if (!WriteAt(fd, head.data(), head.size(), 0)) return Fail(fd, "writing the header failed");
    if (::close(fd) != 0) return Fail(-1, "closing the file failed");
    return true;
}

bool SameTarget(int format, const PointHeader& a, const PointHeader& b)
{
    return TargetOf(a).format == format && a.scaleX == b.scaleX && a.scaleY == b.scaleY && a.scaleZ == b.scaleZ &&
           a.offsetX == b.offsetX && a.offsetY == b.offsetY && a.offsetZ == b.offsetZ;
}

void RefuseAppend()
{
    std::cout << "LAS writer exception: the points cannot be appended: the file's point format, scale "
                 "or offset differs"
              << std::endl;
}

} // namespace

bool AppendLas(std::string path, PointHeader& header, std::vector<PointCloud>& points)
{
    std::shared_ptr<las::OpenFile> f = las::OpenLas(path);
    if (!f) return false;
    if (!SameTarget(f->layout.format, header, f->layout.header)) {
        RefuseAppend();
        return false;
    }
    if (!CheckScales(header)) return false;
    Summary s;
    if (!Summarise(points, header, s)) return false;
    return AppendRecords(path, std::move(f), header, s, [&](int fd, uint64_t offset, const las::FileLayout& L) {
        return WritePoints(fd, offset, points, header, L.format, L.recordLength);
    });
}

namespace {

bool Encode(const PointHeader& header, const std::vector<PointCloud>& points, const las::HeldRecords* held,
            EncodedPoints& out)
{
    const Target t = TargetOf(header);
    out.format = -1;
    if (!CheckScales(header)) return false;
    Summary s;
    if (!Summarise(points, header, s)) return false;
    try {
        const size_t bytes = points.size() * t.recordLength;
        if (out.records.capacity() < bytes) {
            // With room for batches a little larger: memory made anew costs a fault a page.
            const size_t room = bytes + bytes / 8;
            std::vector<uint8_t>().swap(out.records);
            out.records.reserve(room);
            las::AdviseHugePages(out.records.data(), room);
        }
        out.records.resize(bytes); // every byte is written below
    } catch (const std::exception& e) {
        std::cout << "LAS writer exception: " << e.what() << std::endl;
        return false;
    }
    SourceRecords sources(t.format, t.recordLength, held);
    las::DispatchFormat(t.format, [&](auto F) {
        EncodePoints<decltype(F)::value>(points, 0, points.size(), header, t.recordLength, out.records.data(),
                                         sources);
    });
    out.format = t.format;
    out.recordLength = t.recordLength;
    out.scale[0] = header.scaleX, out.scale[1] = header.scaleY, out.scale[2] = header.scaleZ;
    out.offset[0] = header.offsetX, out.offset[1] = header.offsetY, out.offset[2] = header.offsetZ;
    out.count = s.count;
    out.minX = s.minX, out.maxX = s.maxX, out.minY = s.minY, out.maxY = s.maxY, out.minZ = s.minZ, out.maxZ = s.maxZ;
    std::copy(s.byReturn.begin(), s.byReturn.end(), out.byReturn);
    return true;
}

} // namespace

bool EncodeLas(const PointHeader& header, const std::vector<PointCloud>& points, EncodedPoints& out)
{
    return Encode(header, points, nullptr, out);
}

bool las::EncodeLasOver(const PointHeader& header, const std::vector<PointCloud>& points, const HeldRecords& held,
                        EncodedPoints& out)
{
    return Encode(header, points, &held, out);
}

bool AppendLas(std::string path, PointHeader& header, const EncodedPoints& points)
{
    PointHeader encodedFor = header;
    encodedFor.scaleX = points.scale[0], encodedFor.scaleY = points.scale[1], encodedFor.scaleZ = points.scale[2];
    encodedFor.offsetX = points.offset[0], encodedFor.offsetY = points.offset[1], encodedFor.offsetZ = points.offset[2];
    std::shared_ptr<las::OpenFile> f = las::OpenLas(path);
    if (!f) return false;
    const las::FileLayout& L = f->layout;
    if (points.format != L.format || points.recordLength != L.recordLength ||
        !SameTarget(L.format, header, L.header) || !SameTarget(L.format, encodedFor, L.header)) {
        RefuseAppend();
        return false;
    }
    if (!CheckScales(header)) return false;
    Summary s;
    s.count = points.count;
    s.minX = points.minX, s.maxX = points.maxX, s.minY = points.minY, s.maxY = points.maxY;
    s.minZ = points.minZ, s.maxZ = points.maxZ;
    std::copy(points.byReturn, points.byReturn + 15, s.byReturn.begin());
    return AppendRecords(path, std::move(f), header, s, [&](int fd, uint64_t offset, const las::FileLayout&) {
        return WriteAt(fd, points.records.data(), points.count * points.recordLength, offset);
    });
}

} // namespace OmbrioIO
