/*
 * Turns the coordinate system records of a LAS header into WKT, and compares or names systems
 * given as WKT. A WKT record is tried first; if it is missing or OGR refuses it, the GeoTIFF keys
 * are packed into a tiny TIFF in GDAL's in-memory file system and GDAL's reader is asked for the
 * projection. Text taken from a header is returned only if OGR can import it, otherwise the result
 * is empty. Calls share a counter that keeps the in-memory file names apart, besides GDAL's own
 * global state.
 */
#include "LasWkt.h"

#include <cpl_conv.h>
#include <cpl_error.h>
#include <cpl_vsi.h>
#include <gdal_priv.h>
#include <ogr_spatialref.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace OmbrioIO {

namespace {

const VariableLengthRecord* FindProjectionRecord(const PointHeader& header, uint16_t id)
{
    // The first match wins. The pointer refers into the header, so it holds only while the
    // header's records stay unchanged.
    for (const VariableLengthRecord& r : header.srs.records)
        if (r.userId == "LASF_Projection" && r.recordId == id) return &r;
    return nullptr;
}

bool AcceptedByOgr(const std::string& wkt)
{
    if (wkt.empty()) return false;
    OGRSpatialReference srs;
    return srs.importFromWkt(wkt.c_str()) == OGRERR_NONE;
}

// Little-endian TIFF writer for one tiny image whose only purpose is to carry the keys.
class TinyTiff {
public:
    struct Entry {
        uint16_t tag;
        uint16_t type; // 2 ASCII, 3 SHORT, 4 LONG, 12 DOUBLE
        // Counts values, not bytes: two SHORTs have count 2 and four bytes.
        uint32_t count;
        std::vector<uint8_t> bytes;
    };

    // Values are copied as they lie in memory, which agrees with the little-endian file header on
    // a little-endian machine.
    void Short(uint16_t tag, const std::vector<uint16_t>& v) { Add(tag, 3, uint32_t(v.size()), v.data(), v.size() * 2); }
    void Long(uint16_t tag, uint32_t v) { Add(tag, 4, 1, &v, 4); }
    void Double(uint16_t tag, const std::vector<double>& v) { Add(tag, 12, uint32_t(v.size()), v.data(), v.size() * 8); }
    void Ascii(uint16_t tag, std::string s)
    {
        // The terminator is part of the count, as TIFF requires: "abc" is stored with count 4.
        s.push_back('\0');
        Add(tag, 2, uint32_t(s.size()), s.data(), s.size());
    }

    // Header, one directory (entries in tag order), then the values that do not fit inline
    // and the single pixel. Offsets of the strip are patched once the layout is known.
    std::vector<uint8_t> Build()
    {
        // A two-byte entry count, 12 bytes per entry and the four-byte offset of the next
        // directory. Twelve entries give 150, so outside values start at 8 + 150 = 158.
        const size_t dirSize = 2 + entries_.size() * 12 + 4;
        size_t dataAt = 8 + dirSize;
        std::vector<uint8_t> out{'I', 'I', 42, 0};
        Put32(out, 8);
        Put16(out, uint16_t(entries_.size()));
        std::vector<uint8_t> tail;
        // Entries are written in the order they were added and are not sorted here, so the caller
        // must add them by ascending tag.
        for (Entry& e : entries_) {
            Put16(out, e.tag);
            Put16(out, e.type);
            Put32(out, e.count);
            // TIFF keeps values of up to four bytes in the offset field itself, left-aligned and
            // padded with zeros.
            if (e.bytes.size() <= 4) {
                std::vector<uint8_t> v = e.bytes;
                v.resize(4, 0);
                out.insert(out.end(), v.begin(), v.end());
            } else {
                // TIFF wants values at even offsets: with dataAt 158 and 5 bytes in tail, the next
                // would fall on 163, so a pad byte moves it to 164.
                if ((dataAt + tail.size()) % 2) tail.push_back(0);
                Put32(out, uint32_t(dataAt + tail.size()));
                tail.insert(tail.end(), e.bytes.begin(), e.bytes.end());
            }
        }
        Put32(out, 0);
        // Must come directly after the directory, because the offsets above assume that the tail
        // begins at dataAt.
        out.insert(out.end(), tail.begin(), tail.end());
        const uint32_t pixelAt = uint32_t(out.size());
        out.push_back(0);
        // Patch StripOffsets (tag 273), stored inline.
        for (size_t k = 0; k < entries_.size(); ++k) {
            if (entries_[k].tag != 273) continue;
            // Skips the file header, the entry count, k whole entries, then tag, type and count.
            // As the sixth entry, k = 5, the value sits at 8 + 2 + 60 + 8 = 78.
            const size_t at = 8 + 2 + k * 12 + 8;
            std::memcpy(&out[at], &pixelAt, 4);
        }
        return out;
    }

private:
    void Add(uint16_t tag, uint16_t type, uint32_t count, const void* data, size_t size)
    {
        Entry e{tag, type, count, std::vector<uint8_t>(size)};
        if (size) std::memcpy(e.bytes.data(), data, size);
        entries_.push_back(std::move(e));
    }
    static void Put16(std::vector<uint8_t>& out, uint16_t v) { out.push_back(uint8_t(v)), out.push_back(uint8_t(v >> 8)); }
    static void Put32(std::vector<uint8_t>& out, uint32_t v)
    {
        for (int i = 0; i < 4; ++i) out.push_back(uint8_t(v >> (8 * i)));
    }

    std::vector<Entry> entries_;
};

template <class T>
std::vector<T> Values(const VariableLengthRecord* r)
{
    std::vector<T> v;
    if (!r) return v;
    // Trailing bytes that do not fill a T are dropped: 21 bytes give two doubles. The copy also
    // avoids reading a T from a misaligned address.
    v.resize(r->data.size() / sizeof(T));
    if (!v.empty()) std::memcpy(v.data(), r->data.data(), v.size() * sizeof(T));
    return v;
}

// GDAL's GeoTIFF reader understands every key set libgeotiff does, user-defined projections
// included, so the keys are handed to it inside a one-pixel TIFF in memory.
std::string WktFromGeoKeys(const PointHeader& header)
{
    const VariableLengthRecord* dir = FindProjectionRecord(header, 34735);
    if (!dir) return {};
    std::vector<uint16_t> keys = Values<uint16_t>(dir);
    // The directory: version, revision, minor revision, key count, then four shorts per key.
    if (keys.size() < 4 || keys[0] != 1) return {};
    // The stated key count is cut to the keys really there: 20 shorts that claim 9 keys hold (20 -
    // 4) / 4 = 4. Below, the array and its count field are both set to match.
    const size_t count = std::min<size_t>(keys[3], (keys.size() - 4) / 4);
    if (count == 0) return {};
    keys.resize(4 + 4 * count);
    keys[3] = uint16_t(count);

    TinyTiff tiff;
    tiff.Short(256, {1});
    tiff.Short(257, {1});
    tiff.Short(258, {8});
    tiff.Short(259, {1});
    tiff.Short(262, {1});
    // A placeholder that Build overwrites with the position of the pixel.
    tiff.Long(273, 0);
    tiff.Short(277, {1});
    tiff.Short(278, {1});
    tiff.Long(279, 1);
    tiff.Short(34735, keys);
    const std::vector<double> doubles = Values<double>(FindProjectionRecord(header, 34736));
    if (!doubles.empty()) tiff.Double(34736, doubles);
    if (const VariableLengthRecord* ascii = FindProjectionRecord(header, 34737)) {
        // Trailing NULs go because Ascii adds its own terminator; a text of NULs alone yields no
        // tag.
        std::string text(ascii->data.begin(), ascii->data.end());
        while (!text.empty() && text.back() == '\0') text.pop_back();
        if (!text.empty()) tiff.Ascii(34737, text);
    }
    std::vector<uint8_t> bytes = tiff.Build();

    // In-memory files are visible to the whole process, so the atomic counter gives calls running
    // side by side different names.
    static std::atomic<unsigned> serial{0};
    const std::string name = "/vsimem/ombrio_geokeys_" + std::to_string(serial++) + ".tif";
    // FALSE leaves the buffer with `bytes`, which must therefore live until the file is unlinked
    // below. Closing the handle does not remove the file.
    VSILFILE* f = VSIFileFromMemBuffer(name.c_str(), bytes.data(), bytes.size(), FALSE);
    if (!f) return {};
    VSIFCloseL(f);

    std::string wkt;
    CPLPushErrorHandler(CPLQuietErrorHandler);
    GDALAllRegister();
    if (GDALDatasetH ds = GDALOpenEx(name.c_str(), GDAL_OF_RASTER | GDAL_OF_READONLY, nullptr, nullptr, nullptr)) {
        // Copied at once, as the returned text belongs to the dataset and is gone after GDALClose.
        if (const char* p = GDALGetProjectionRef(ds)) wkt = p;
        GDALClose(ds);
    }
    CPLPopErrorHandler();
    VSIUnlink(name.c_str());
    return AcceptedByOgr(wkt) ? wkt : std::string();
}

} // namespace

std::string LasWkt(const PointHeader& header)
{
    try {
        if (const VariableLengthRecord* r = FindProjectionRecord(header, 2112)) {
            std::string wkt(r->data.begin(), r->data.end());
            // Cut at the first NUL, so that padding after the text does not end up in the result.
            const size_t end = wkt.find('\0');
            if (end != std::string::npos) wkt.resize(end);
            CPLPushErrorHandler(CPLQuietErrorHandler);
            const bool ok = AcceptedByOgr(wkt);
            CPLPopErrorHandler();
            if (ok) return wkt;
        }
        return WktFromGeoKeys(header);
    } catch (...) {
        return {};
    }
}

bool CoordinateSystemsDiffer(const std::string& a, const std::string& b)
{
    // The answer is true only when both texts parse and OGR finds them unlike. An empty or
    // unreadable one counts as no known difference, and equal texts skip the parsing.
    if (a.empty() || b.empty() || a == b) return false;
    OGRSpatialReference ra, rb;
    CPLErrorHandlerPusher quiet(CPLQuietErrorHandler);
    if (ra.importFromWkt(a.c_str()) != OGRERR_NONE || rb.importFromWkt(b.c_str()) != OGRERR_NONE) return false;
    return !ra.IsSame(&rb);
}

std::string CoordinateSystemName(const std::string& wkt)
{
    OGRSpatialReference srs;
    CPLErrorHandlerPusher quiet(CPLQuietErrorHandler);
    // Falls back to the WKT itself when it cannot be parsed or its name is missing, empty or
    // "unknown". The name belongs to srs, and the return copies it into a string before srs is
    // destroyed.
    if (srs.importFromWkt(wkt.c_str()) == OGRERR_NONE)
        if (const char* name = srs.GetName(); name && *name && std::strcmp(name, "unknown") != 0) return name;
    return wkt;
}

} // namespace OmbrioIO
