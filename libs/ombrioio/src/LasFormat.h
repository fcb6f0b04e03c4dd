// LAS codec: public header parsing with size checks, point record decoding and encoding.
#pragma once

#include "PointRecords.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

namespace OmbrioIO::las {

constexpr int kMaxFormat = 10;
constexpr uint16_t kMinRecordLength[kMaxFormat + 1] = {20, 28, 26, 34, 57, 63, 30, 36, 38, 59, 67};
constexpr uint32_t kVlrHeaderSize = 54;
constexpr uint32_t kEvlrHeaderSize = 60;

// Public header size a version needs: 227 up to 1.2, 235 for 1.3, 375 for 1.4.
inline uint16_t HeaderSizeForMinor(int minor) { return minor >= 4 ? 375 : minor == 3 ? 235 : 227; }

// Whether point records of a format carry a wave packet descriptor.
inline bool HasWavePackets(int format) { return format == 4 || format == 5 || format == 9 || format == 10; }

// Global encoding bits of the waveform data packets: held in the file, or in an external file.
constexpr uint16_t kWaveformInternal = 2;
constexpr uint16_t kWaveformExternal = 4;

// Everything a reader needs of a parsed file, beyond the PointHeader it hands to callers.
struct FileLayout {
    PointHeader header;
    uint64_t fileSize = 0;
    uint64_t dataOffset = 0;
    uint32_t recordLength = 0;
    uint8_t format = 0;        // 0..10
    uint64_t pointCount = 0;   // as the header states it (LAS 1.4: its 64-bit count)
    uint64_t legacyCount = 0;  // LAS 1.4: the 32-bit count kept for older readers
    bool legacyDiffers = false; // LAS 1.4: a legacy count other than 0 that is not the 64-bit one
    uint64_t recordsPresent = 0; // whole records between the data offset and what follows the points
    uint64_t evlrStart = 0;
    uint32_t evlrCount = 0;
    uint64_t waveformStart = 0; // the internal waveform data packet record, 0 without one
    uint64_t sourceTag = 0; // this opening's tag, in the high 32 bits of PointCloud::source

    // Records a read may touch: the header's count, cut to what the file holds.
    uint64_t Readable() const { return pointCount < recordsPresent ? pointCount : recordsPresent; }
    // Whole records past the header's count, before whatever follows the points (extended
    // records, waveform data, the end of the file): records every read leaves out.
    uint64_t Uncounted() const { return recordsPresent > pointCount ? recordsPresent - pointCount : 0; }
};

// Parses and checks the header, the VLRs and the extended VLRs of a LAS file held in `data`.
// On failure, `error` says why (the text that follows "LAS header exception: ").
bool ParseFile(const uint8_t* data, uint64_t size, FileLayout& layout, std::string& error);

template <class T>
inline T Load(const uint8_t* p)
{
    T v;
    std::memcpy(&v, p, sizeof(T));
    return v;
}

template <class T>
inline void Store(uint8_t* p, T v)
{
    std::memcpy(p, &v, sizeof(T));
}

// Whether PointCloud lays its fields after gpsTime out as DecodeAs packs them: three
// little-endian words from intensity on.
constexpr bool kPackedPointFields =
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    sizeof(PointCloud) == 64 && offsetof(PointCloud, intensity) == 32 && offsetof(PointCloud, scanAngleRank) == 34 &&
    offsetof(PointCloud, returnNumber) == 36 && offsetof(PointCloud, classification) == 38 &&
    offsetof(PointCloud, userData) == 39 && offsetof(PointCloud, numberOfReturns) == 40 &&
    offsetof(PointCloud, red) == 42 && offsetof(PointCloud, green) == 44 && offsetof(PointCloud, blue) == 46 &&
    offsetof(PointCloud, flightLineEdge) == 48 && offsetof(PointCloud, scanDirection) == 50 &&
    offsetof(PointCloud, pointSourceId) == 52;
#else
    false;
#endif

// Turns point records of one format into records of ours, with the file's scale and offset.
struct Decoder {
    double sx = 1, sy = 1, sz = 1, ox = 0, oy = 0, oz = 0;
    int format = 0;
    uint64_t tag = 0;

    explicit Decoder(const FileLayout& f)
        : sx(f.header.scaleX), sy(f.header.scaleY), sz(f.header.scaleZ), ox(f.header.offsetX),
          oy(f.header.offsetY), oz(f.header.offsetZ), format(f.format), tag(f.sourceTag)
    {
    }

    void XY(const uint8_t* p, double& x, double& y) const
    {
        x = Load<int32_t>(p) * sx + ox;
        y = Load<int32_t>(p + 4) * sy + oy;
    }
    void Coordinates(const uint8_t* p, XYZ& q) const
    {
        q.x = Load<int32_t>(p) * sx + ox;
        q.y = Load<int32_t>(p + 4) * sy + oy;
        q.z = Load<int32_t>(p + 8) * sz + oz;
    }
    uint8_t Class(const uint8_t* p) const { return format >= 6 ? p[16] : (p[15] & 0x1F); }

    // Decodes record `id` of the file at p.
    template <int F>
    void DecodeAs(const uint8_t* p, PointCloud& c, uint64_t id) const
    {
        const uint8_t b14 = p[14];
        const uint8_t b15 = p[15];
        uint16_t returnNumber, numberOfReturns, scanDirection, flightLineEdge, pointSourceId;
        uint16_t red = 0, green = 0, blue = 0;
        uint8_t classification, userData;
        int8_t scanAngleRank;
        double gpsTime;
        if constexpr (F <= 5) {
            returnNumber = b14 & 0x07;
            numberOfReturns = (b14 >> 3) & 0x07;
            scanDirection = (b14 >> 6) & 1;
            flightLineEdge = (b14 >> 7) & 1;
            classification = b15 & 0x1F;
            scanAngleRank = Load<int8_t>(p + 16);
            userData = p[17];
            pointSourceId = Load<uint16_t>(p + 18);
            gpsTime = (F == 1 || F >= 3) ? Load<double>(p + 20) : 0.0;
            if constexpr (F == 2) {
                red = Load<uint16_t>(p + 20);
                green = Load<uint16_t>(p + 22);
                blue = Load<uint16_t>(p + 24);
            } else if constexpr (F == 3 || F == 5) {
                red = Load<uint16_t>(p + 28);
                green = Load<uint16_t>(p + 30);
                blue = Load<uint16_t>(p + 32);
            }
        } else {
            returnNumber = b14 & 0x0F;
            numberOfReturns = b14 >> 4;
            scanDirection = (b15 >> 6) & 1;
            flightLineEdge = (b15 >> 7) & 1;
            classification = p[16];
            userData = p[17];
            scanAngleRank = AngleToRank(Load<int16_t>(p + 18));
            pointSourceId = Load<uint16_t>(p + 20);
            gpsTime = Load<double>(p + 22);
            if constexpr (F == 7 || F == 8 || F == 10) {
                red = Load<uint16_t>(p + 30);
                green = Load<uint16_t>(p + 32);
                blue = Load<uint16_t>(p + 34);
            }
        }
        c.x = Load<int32_t>(p) * sx + ox;
        c.y = Load<int32_t>(p + 4) * sy + oy;
        c.z = Load<int32_t>(p + 8) * sz + oz;
        c.gpsTime = gpsTime;
        c.source = tag ? tag | id : 0;
        const uint16_t intensity = Load<uint16_t>(p + 12);
        if constexpr (kPackedPointFields) {
            // The small fields in three stores instead of thirteen, padding zeroed: decoding
            // many points is bound by the stores.
            const uint64_t w0 = uint64_t(intensity) | uint64_t(uint8_t(scanAngleRank)) << 16 |
                                uint64_t(returnNumber) << 32 | uint64_t(classification) << 48 |
                                uint64_t(userData) << 56;
            const uint64_t w1 = uint64_t(numberOfReturns) | uint64_t(red) << 16 | uint64_t(green) << 32 |
                                uint64_t(blue) << 48;
            const uint64_t w2 = uint64_t(flightLineEdge) | uint64_t(scanDirection) << 16 |
                                uint64_t(pointSourceId) << 32;
            uint8_t* q = reinterpret_cast<uint8_t*>(&c) + offsetof(PointCloud, intensity);
            std::memcpy(q, &w0, 8);
            std::memcpy(q + 8, &w1, 8);
            std::memcpy(q + 16, &w2, 8);
        } else {
            c.intensity = intensity;
            c.scanAngleRank = scanAngleRank;
            c.returnNumber = returnNumber;
            c.classification = classification;
            c.userData = userData;
            c.numberOfReturns = numberOfReturns;
            c.red = red;
            c.green = green;
            c.blue = blue;
            c.flightLineEdge = flightLineEdge;
            c.scanDirection = scanDirection;
            c.pointSourceId = pointSourceId;
        }
    }

    // The scan angle of formats 6 to 10 (steps of 0.006 degrees) as whole degrees.
    static int8_t AngleToRank(int16_t angle)
    {
        const long deg = std::lround(angle * 0.006);
        return static_cast<int8_t>(deg < -128 ? -128 : deg > 127 ? 127 : deg);
    }
};

// Whether a record of format F is a valid point: a scan angle rank within -90..90 degrees in
// formats 0 to 5, a scan angle within the +-30000 steps of 0.006 degrees (+-180 degrees) in 6 to
// 10. Flags and return numbers are bit fields, always within their range.
template <int F>
inline bool IsValid(const uint8_t* record)
{
    if constexpr (F <= 5) {
        const int8_t rank = Load<int8_t>(record + 16);
        return rank >= -90 && rank <= 90;
    } else {
        const int16_t angle = Load<int16_t>(record + 18);
        return angle >= -30000 && angle <= 30000;
    }
}

// Why IsValid refuses records of a format.
inline const char* InvalidReason(int format)
{
    return format <= 5 ? "their scan angle rank lies outside -90..90 degrees"
                       : "their scan angle lies outside -180..180 degrees";
}

// Calls fn(format constant) so that per-point work is compiled once per format.
template <class Fn>
inline void DispatchFormat(int format, Fn&& fn)
{
    switch (format) {
    case 0: fn(std::integral_constant<int, 0>{}); break;
    case 1: fn(std::integral_constant<int, 1>{}); break;
    case 2: fn(std::integral_constant<int, 2>{}); break;
    case 3: fn(std::integral_constant<int, 3>{}); break;
    case 4: fn(std::integral_constant<int, 4>{}); break;
    case 5: fn(std::integral_constant<int, 5>{}); break;
    case 6: fn(std::integral_constant<int, 6>{}); break;
    case 7: fn(std::integral_constant<int, 7>{}); break;
    case 8: fn(std::integral_constant<int, 8>{}); break;
    case 9: fn(std::integral_constant<int, 9>{}); break;
    default: fn(std::integral_constant<int, 10>{}); break;
    }
}

// Writes one record of format F (record length kMinRecordLength[F], zero-filled beforehand)
// from already quantised coordinates.
template <int F>
inline void EncodeAs(uint8_t* p, int32_t X, int32_t Y, int32_t Z, const PointCloud& c)
{
    Store<int32_t>(p, X);
    Store<int32_t>(p + 4, Y);
    Store<int32_t>(p + 8, Z);
    Store<uint16_t>(p + 12, c.intensity);
    if constexpr (F <= 5) {
        p[14] = static_cast<uint8_t>((c.returnNumber & 0x07) | ((c.numberOfReturns & 0x07) << 3) |
                                     ((c.scanDirection & 1) << 6) | ((c.flightLineEdge & 1) << 7));
        p[15] = c.classification & 0x1F;
        Store<int8_t>(p + 16, c.scanAngleRank);
        p[17] = c.userData;
        Store<uint16_t>(p + 18, c.pointSourceId);
        if constexpr (F == 1 || F >= 3) Store<double>(p + 20, c.gpsTime);
        if constexpr (F == 2) {
            Store<uint16_t>(p + 20, c.red);
            Store<uint16_t>(p + 22, c.green);
            Store<uint16_t>(p + 24, c.blue);
        } else if constexpr (F == 3 || F == 5) {
            Store<uint16_t>(p + 28, c.red);
            Store<uint16_t>(p + 30, c.green);
            Store<uint16_t>(p + 32, c.blue);
        }
    } else {
        p[14] = static_cast<uint8_t>((c.returnNumber & 0x0F) | ((c.numberOfReturns & 0x0F) << 4));
        p[15] = static_cast<uint8_t>(((c.scanDirection & 1) << 6) | ((c.flightLineEdge & 1) << 7));
        p[16] = c.classification;
        p[17] = c.userData;
        Store<int16_t>(p + 18, static_cast<int16_t>(std::lround(c.scanAngleRank / 0.006)));
        Store<uint16_t>(p + 20, c.pointSourceId);
        Store<double>(p + 22, c.gpsTime);
        if constexpr (F == 7 || F == 8 || F == 10) {
            Store<uint16_t>(p + 30, c.red);
            Store<uint16_t>(p + 32, c.green);
            Store<uint16_t>(p + 34, c.blue);
        }
    }
}

// Whether EncodeAs writes every byte of a record of format F and its standard length.
template <int F>
constexpr bool kFieldsFillRecord = F <= 3 || F == 6 || F == 7;

// EncodeAs of a record that kFieldsFillRecord, with the bits of the point's own record `raw` that
// no field of PointCloud holds (classification flags, scanner channel, the scan angle in 0.006
// degree steps while it rounds to the point's): what EncodeInPlace gives over a copy of `raw`.
template <int F>
inline void EncodeKeeping(uint8_t* p, const uint8_t* raw, int32_t X, int32_t Y, int32_t Z, const PointCloud& c)
{
    static_assert(kFieldsFillRecord<F>);
    EncodeAs<F>(p, X, Y, Z, c);
    if constexpr (F <= 5) {
        p[15] = static_cast<uint8_t>(p[15] | (raw[15] & 0xE0));
    } else {
        p[15] = static_cast<uint8_t>(p[15] | (raw[15] & 0x3F));
        const int16_t angle = Load<int16_t>(raw + 18);
        if (Decoder::AngleToRank(angle) == c.scanAngleRank) Store<int16_t>(p + 18, angle);
    }
}

// EncodeAs over a record of the same format and length that holds a copy of the point's own
// record: the bytes no field of PointCloud holds stay as they were (classification flags,
// scanner channel, the scan angle in 0.006 degree steps while it rounds to the point's, NIR,
// wave packets, extra bytes).
template <int F>
inline void EncodeInPlace(uint8_t* p, int32_t X, int32_t Y, int32_t Z, const PointCloud& c)
{
    const uint8_t b15 = p[15];
    if constexpr (F <= 5) {
        EncodeAs<F>(p, X, Y, Z, c);
        p[15] = static_cast<uint8_t>(p[15] | (b15 & 0xE0));
    } else {
        const int16_t angle = Load<int16_t>(p + 18);
        EncodeAs<F>(p, X, Y, Z, c);
        p[15] = static_cast<uint8_t>(p[15] | (b15 & 0x3F));
        if (Decoder::AngleToRank(angle) == c.scanAngleRank) Store<int16_t>(p + 18, angle);
    }
}

// The point format and record length a writer gives a header's points: its own format (3 for
// one unknown), its record length where that is longer than the format's (the bytes after the
// fields are kept, described or not).
inline int WrittenFormat(const PointHeader& h) { return h.dataFormatId <= kMaxFormat ? h.dataFormatId : 3; }
inline uint16_t WrittenRecordLength(const PointHeader& h)
{
    const int f = WrittenFormat(h);
    return h.dataFormatId == f && h.dataRecordLength > kMinRecordLength[f] ? h.dataRecordLength : kMinRecordLength[f];
}

// Where a format's fields start within a record, 0 where it has none.
constexpr uint32_t GpsTimeAt(int f) { return f >= 6 ? 22 : (f == 1 || f >= 3) ? 20 : 0; }
constexpr uint32_t RgbAt(int f) { return f == 2 ? 20 : (f == 3 || f == 5) ? 28 : (f == 7 || f == 8 || f == 10) ? 30 : 0; }
constexpr uint32_t NirAt(int f) { return f == 8 || f == 10 ? 36 : 0; }
constexpr uint32_t WavePacketAt(int f) { return f == 4 ? 28 : f == 5 ? 34 : f == 9 ? 30 : f == 10 ? 38 : 0; }
constexpr uint32_t kWavePacketSize = 29;

// Completes a record of format F, encoded from the point's fields, with what its source record
// of another layout (format `from`, `length` bytes) holds beyond them: classification flags
// (bits 5 to 7 of the class byte in formats 0 to 5, bits 0 to 2 of the flags byte in 6 to 10),
// overlap and scanner channel, the scan angle in 0.006 degree steps while it rounds to the
// point's, NIR and wave packets where both formats have them, and extra bytes when both records
// carry as many (`stride` is the written length). What F cannot hold is left out here; callers
// refuse such inputs before writing.
template <int F>
inline void CarryFrom(uint8_t* p, const uint8_t* raw, int from, uint32_t length, uint32_t stride,
                      const PointCloud& c)
{
    const uint8_t flags = from >= 6 ? raw[15] & 0x3F : (raw[15] >> 5) & 0x07; // as in formats 6 to 10
    if constexpr (F <= 5) {
        p[15] = static_cast<uint8_t>(p[15] | (flags & 0x07) << 5);
    } else {
        p[15] = static_cast<uint8_t>(p[15] | flags);
        if (from >= 6) {
            const int16_t angle = Load<int16_t>(raw + 18);
            if (Decoder::AngleToRank(angle) == c.scanAngleRank) Store<int16_t>(p + 18, angle);
        }
    }
    if constexpr (NirAt(F) != 0)
        if (NirAt(from)) std::memcpy(p + NirAt(F), raw + NirAt(from), 2);
    if constexpr (WavePacketAt(F) != 0)
        if (WavePacketAt(from)) std::memcpy(p + WavePacketAt(F), raw + WavePacketAt(from), kWavePacketSize);
    const uint32_t extra = length - kMinRecordLength[from];
    if (extra > 0 && extra == stride - kMinRecordLength[F])
        std::memcpy(p + kMinRecordLength[F], raw + kMinRecordLength[from], extra);
}

// `<base>.ldx` for a LAS path, `<base>` cut at the last '.' of the file name only.
std::string IndexPathFor(const std::string& lasPath, const char* suffix = ".ldx");

} // namespace OmbrioIO::las
