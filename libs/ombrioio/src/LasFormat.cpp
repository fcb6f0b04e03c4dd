/*
 * Turns a LAS file already held in memory into a FileLayout: the header fields, the records before
 * and after the points, and how many whole point records the bytes can hold. ParseFile loads the
 * fixed part of the header, checks sizes and offsets ahead of the steps that rely on them, then
 * walks the records. The end of the points starts at the file size and moves down to whatever is
 * found behind them; dividing the span left over by the record length gives the count that decides
 * success. IndexPathFor stands apart and works on path strings alone.
 */
#include "LasFormat.h"

#include <algorithm>
#include <climits>

namespace OmbrioIO::las {

namespace {

// Stops at the first zero byte or after n bytes, so a text that fills its whole field needs no
// terminator.
std::string FixedText(const uint8_t* p, size_t n)
{
    size_t len = 0;
    while (len < n && p[len] != 0) ++len;
    return std::string(reinterpret_cast<const char*>(p), len);
}

// The caller must have 54 bytes (60 if extended) at p. The data length is left to the caller,
// because its width differs: 16 bits at byte 20, or 64 bits there in an extended record. That
// shifts the description from 22 to 28.
VariableLengthRecord ReadRecordHeader(const uint8_t* p, bool extended)
{
    VariableLengthRecord r;
    r.reserved = Load<uint16_t>(p);
    r.userId = FixedText(p + 2, 16);
    r.recordId = Load<uint16_t>(p + 18);
    r.description = FixedText(p + (extended ? 28 : 22), 32);
    r.extended = extended;
    return r;
}

bool IsLasZip(const VariableLengthRecord& r)
{
    return r.userId == "laszip encoded" && r.recordId == 22204;
}

// The waveform data packet record that the header's start field `at` points to, when it lies
// between the counted points and `pointsEnd` (the extended records or the end of the file):
// kept as an extended record, and the points end there.
void ReadWaveformRecord(const uint8_t* data, uint64_t at, uint64_t& pointsEnd, FileLayout& f)
{
    // Cannot overflow: ParseFile has capped the count at INT_MAX by now, and the record length
    // comes from a 16-bit field.
    const uint64_t countedEnd = f.dataOffset + f.pointCount * f.recordLength;
    // Testing at >= pointsEnd before the subtraction keeps the unsigned difference from wrapping.
    if (at == 0 || at < countedEnd || at >= pointsEnd || pointsEnd - at < kEvlrHeaderSize) return;
    VariableLengthRecord r = ReadRecordHeader(data + at, true);
    // Without the internal waveform bit, only the record id can vouch that these bytes are a
    // waveform record and not surplus points.
    if (!(f.header.reserved & kWaveformInternal) && r.recordId != 65535) return;
    // A length that runs past the available bytes is cut to them, whereas the extended record walk
    // in ParseFile stops at such a record.
    const uint64_t length = std::min<uint64_t>(Load<uint64_t>(data + at + 20), pointsEnd - at - kEvlrHeaderSize);
    r.data.assign(data + at + kEvlrHeaderSize, data + at + kEvlrHeaderSize + length);
    r.waveform = true;
    f.header.srs.records.push_back(std::move(r));
    f.waveformStart = at;
    pointsEnd = at;
}

} // namespace

bool ParseFile(const uint8_t* data, uint64_t size, FileLayout& f, std::string& error)
{
    // Clears what an earlier parse left, sourceTag included, so a tag must be set after this call.
    // A failure further down leaves the layout partly filled.
    f = FileLayout();
    f.fileSize = size;
    if (size == 0) {
        error = "the file is empty";
        return false;
    }
    if (size < 4 || std::memcmp(data, "LASF", 4) != 0) {
        error = "the file signature is not LASF";
        return false;
    }
    // The last field loaded unconditionally, minZ, starts at 219 and takes 8 bytes, which ends at
    // 227.
    if (size < 227) {
        error = "the file is shorter than a LAS header (" + std::to_string(size) + " bytes)";
        return false;
    }
    PointHeader& h = f.header;
    h.fileSourceId = Load<uint16_t>(data + 4);
    h.reserved = Load<uint16_t>(data + 6);
    std::memcpy(h.projectId.data(), data + 8, 16);
    h.versionMajor = data[24];
    h.versionMinor = data[25];
    if (h.versionMajor != 1 || h.versionMinor > 4) {
        error = "unsupported LAS version " + std::to_string(h.versionMajor) + "." +
                std::to_string(h.versionMinor);
        return false;
    }
    h.systemId = FixedText(data + 26, 32);
    h.softwareId = FixedText(data + 58, 32);
    h.creationDOY = Load<uint16_t>(data + 90);
    h.creationYear = Load<uint16_t>(data + 92);
    h.headerSize = Load<uint16_t>(data + 94);
    h.dataOffset = Load<uint32_t>(data + 96);
    h.recordsCount = Load<uint32_t>(data + 100);
    const uint8_t rawFormat = data[104];
    h.dataFormatId = rawFormat;
    h.dataRecordLength = Load<uint16_t>(data + 105);
    h.pointRecordsCount = Load<uint32_t>(data + 107);
    for (int i = 0; i < 5; ++i) h.pointRecordsByReturn[i] = Load<uint32_t>(data + 111 + 4 * i);
    h.scaleX = Load<double>(data + 131);
    h.scaleY = Load<double>(data + 139);
    h.scaleZ = Load<double>(data + 147);
    h.offsetX = Load<double>(data + 155);
    h.offsetY = Load<double>(data + 163);
    h.offsetZ = Load<double>(data + 171);
    h.maxX = Load<double>(data + 179);
    h.minX = Load<double>(data + 187);
    h.maxY = Load<double>(data + 195);
    h.minY = Load<double>(data + 203);
    h.maxZ = Load<double>(data + 211);
    h.minZ = Load<double>(data + 219);

    // Tested before the format range, so that a byte such as 0x83 is reported as compressed and
    // not as an unknown format.
    if (rawFormat & 0xC0) {
        h.compressed = 1;
        error = "the point data are compressed (LAZ), which is not supported";
        return false;
    }
    if (h.headerSize < 227) {
        error = "the header size " + std::to_string(h.headerSize) + " is below 227 bytes";
        return false;
    }
    if (h.headerSize > size) {
        error = "the file is shorter than its header (" + std::to_string(h.headerSize) + " bytes)";
        return false;
    }
    // Must precede the kMinRecordLength lookup, which this value indexes.
    if (rawFormat > kMaxFormat) {
        error = "unsupported point data format " + std::to_string(rawFormat);
        return false;
    }
    f.format = rawFormat;
    // Also keeps the record length above zero for the division that yields recordsPresent. Longer
    // records are accepted.
    if (h.dataRecordLength < kMinRecordLength[rawFormat]) {
        error = "the point record length " + std::to_string(h.dataRecordLength) + " is below the " +
                std::to_string(kMinRecordLength[rawFormat]) + " bytes of point format " +
                std::to_string(rawFormat);
        return false;
    }
    if (h.dataOffset < h.headerSize) {
        error = "the offset to point data (" + std::to_string(h.dataOffset) +
                ") lies inside the header";
        return false;
    }
    if (h.dataOffset > size) {
        error = "the offset to point data (" + std::to_string(h.dataOffset) +
                ") lies past the end of the file";
        return false;
    }
    // A zero scale would put every point at the offset. Negative scales pass.
    for (double s : {h.scaleX, h.scaleY, h.scaleZ}) {
        if (!std::isfinite(s) || s == 0.0) {
            error = "a coordinate scale factor is zero or not a number";
            return false;
        }
    }
    f.dataOffset = h.dataOffset;
    f.recordLength = h.dataRecordLength;
    f.pointCount = h.pointRecordsCount;

    // Both conditions are needed: a 1.4 file with a shorter header keeps its 32-bit count and has
    // no extended records read.
    if (h.versionMinor >= 4 && h.headerSize >= 375) {
        f.evlrStart = Load<uint64_t>(data + 235);
        f.evlrCount = Load<uint32_t>(data + 243);
        const uint64_t count14 = Load<uint64_t>(data + 247);
        f.legacyCount = h.pointRecordsCount;
        f.legacyDiffers = f.legacyCount != 0 && f.legacyCount != count14;
        f.pointCount = count14;
        if (f.pointCount > static_cast<uint64_t>(INT_MAX)) {
            error = "the point count " + std::to_string(f.pointCount) + " exceeds " +
                    std::to_string(INT_MAX);
            return false;
        }
        h.pointRecordsCount = static_cast<uint32_t>(f.pointCount);
        bool legacyByReturn = false;
        for (uint32_t v : h.pointRecordsByReturn) legacyByReturn |= v != 0;
        // The 32-bit counts by return stay only if one is non-zero and the format is below 6.
        // Otherwise the first five 64-bit counts replace them, clamped to 32 bits.
        if (!legacyByReturn || rawFormat >= 6) {
            for (int i = 0; i < 5; ++i) {
                const uint64_t v = Load<uint64_t>(data + 255 + 8 * i);
                h.pointRecordsByReturn[i] = static_cast<uint32_t>(std::min<uint64_t>(v, UINT32_MAX));
            }
        }
    } else if (f.pointCount > static_cast<uint64_t>(INT_MAX)) {
        error = "the point count " + std::to_string(f.pointCount) + " exceeds " + std::to_string(INT_MAX);
        return false;
    }

    // VLRs: kept while each lies whole before the point data; a count that promises more
    // stops the walk there.
    uint64_t pos = h.headerSize;
    for (uint32_t i = 0; i < h.recordsCount; ++i) {
        if (pos + kVlrHeaderSize > f.dataOffset) break;
        VariableLengthRecord r = ReadRecordHeader(data + pos, false);
        const uint16_t length = Load<uint16_t>(data + pos + 20);
        if (pos + kVlrHeaderSize + length > f.dataOffset) break;
        if (IsLasZip(r)) {
            h.compressed = 1;
            error = "the point data are compressed (LAZ), which is not supported";
            return false;
        }
        r.data.assign(data + pos + kVlrHeaderSize, data + pos + kVlrHeaderSize + length);
        h.srs.records.push_back(std::move(r));
        pos += kVlrHeaderSize + length;
    }
    // Cannot go negative, since pos never passes the data offset. With a 227-byte header, one
    // record of 100 data bytes and points at 400, pos is 227 + 54 + 100 = 381 and the padding 19.
    // Records the walk did not accept count as padding too.
    h.headerPadding = static_cast<uint32_t>(f.dataOffset - pos);

    const uint64_t waveformField = h.versionMinor >= 3 && h.headerSize >= 235 ? Load<uint64_t>(data + 227) : 0;
    uint64_t pointsEnd = size;
    // A start outside the range from the data offset to the file end is ignored, and the points
    // may then run to the end of the file.
    if (f.evlrCount > 0 && f.evlrStart >= f.dataOffset && f.evlrStart < size) {
        pointsEnd = f.evlrStart;
        uint64_t e = f.evlrStart;
        for (uint32_t i = 0; i < f.evlrCount; ++i) {
            if (e + kEvlrHeaderSize > size) break;
            VariableLengthRecord r = ReadRecordHeader(data + e, true);
            const uint64_t length = Load<uint64_t>(data + e + 20);
            // Compared by subtraction because a huge 64-bit length added to e could wrap around;
            // the check above keeps the right side from going below zero.
            if (length > size - e - kEvlrHeaderSize) break;
            r.data.assign(data + e + kEvlrHeaderSize, data + e + kEvlrHeaderSize + length);
            // Files that left the start field 0 still name the record by its id.
            if (f.waveformStart == 0 && (e == waveformField || r.recordId == 65535)) {
                r.waveform = true;
                f.waveformStart = e;
            }
            h.srs.records.push_back(std::move(r));
            e += kEvlrHeaderSize + length;
        }
    }
    // Only needed when the walk found no waveform record; it may lower pointsEnd, so it has to run
    // before the records are counted.
    if (f.waveformStart == 0) ReadWaveformRecord(data, waveformField, pointsEnd, f);
    // Rounds down, dropping a partial last record: 625 bytes at 30 per record give 20, with 25
    // left over.
    f.recordsPresent = (pointsEnd - f.dataOffset) / f.recordLength;
    // Surplus records are no error; FileLayout::Uncounted reports them.
    if (f.recordsPresent < f.pointCount) {
        error = "the file is truncated: it holds " + std::to_string(f.recordsPresent) + " of its " +
                std::to_string(f.pointCount) + " point records";
        return false;
    }
    return true;
}

// A dot in a directory name is not an extension: "a.b/scan" becomes "a.b/scan.ldx", while
// "scan.las" becomes "scan.ldx".
std::string IndexPathFor(const std::string& lasPath, const char* suffix)
{
    const size_t slash = lasPath.find_last_of('/');
    const size_t dot = lasPath.find_last_of('.');
    const bool dotInName = dot != std::string::npos && (slash == std::string::npos || dot > slash);
    return (dotInName ? lasPath.substr(0, dot) : lasPath) + suffix;
}

} // namespace OmbrioIO::las
