/*
 * Writes the points of one LAS file out as delimited text or as a 3D point shapefile, with columns
 * chosen by the letters of a field string. Both exports open the file through OpenLas, let
 * DispatchFormat pick the record format once, and stream the records in file order through
 * ForEachRecord. Decode fills one reused RawPoint per record, from which a text row or a feature
 * is made. The progress object also carries the cancel: a false StepIt ends the loop. Some
 * failures leave the inner functions as exceptions, which the two public functions turn into a
 * false return.
 */
#include "LasExport.h"
#include "PathChecks.h"

#include <charconv>
#include <climits>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <memory>
#include <stdexcept>
#include <string>
#include <sys/stat.h>

#include <gdal_priv.h>
#include <ogrsf_frmts.h>

#include "CProcessBase.h"
#include "LasFile.h"
#include "ShpCommon.h"

namespace OmbrioIO {

namespace {

// Indexed by the class value itself, so the repeated reserved entries hold places: Overlap Points
// must stay at index 12.
const char* const ClassNames[32] = {
    "Created, never classified", "Unclassified", "Ground", "Low Vegetation", "Medium Vegetation",
    "High Vegetation", "Building", "Low Point (noise)", "Model Key-point (mass point)", "Water",
    "Reserved for ASPRS Definition", "Reserved for ASPRS Definition", "Overlap Points",
    "Reserved for ASPRS Definition", "Reserved for ASPRS Definition", "Reserved for ASPRS Definition",
    "Reserved for ASPRS Definition", "Reserved for ASPRS Definition", "Reserved for ASPRS Definition",
    "Reserved for ASPRS Definition", "Reserved for ASPRS Definition", "Reserved for ASPRS Definition",
    "Reserved for ASPRS Definition", "Reserved for ASPRS Definition", "Reserved for ASPRS Definition",
    "Reserved for ASPRS Definition", "Reserved for ASPRS Definition", "Reserved for ASPRS Definition",
    "Reserved for ASPRS Definition", "Reserved for ASPRS Definition", "Reserved for ASPRS Definition",
    "Reserved for ASPRS Definition"};

// Classes 32 and above exist only in formats 6 to 10.
const char* ClassName(unsigned c)
{
    if (c < 32) return ClassNames[c];
    // Classes 32 to 63 are reserved and those from 64 up are the user's: 40 gives the reserved
    // text, 64 gives User Definable.
    return c < 64 ? "Reserved for ASPRS Definition" : "User Definable";
}

// Decimals a scale factor expresses: 2 for 0.01, 4 for 0.00025, 0 for a whole number.
int ScaleDecimals(double scale)
{
    const double frac = scale - std::floor(scale);
    // Written as a negated test so that NaN ends here too; an infinite scale also arrives as NaN,
    // from infinity minus infinity.
    if (!(frac > 0) || !std::isfinite(frac)) return 0;
    // For 0.01 the logarithm is -2, so 2 decimals; for 0.00025 it is about -3.6, floored to -4, so
    // 4. The 1e-9 keeps a logarithm that rounds to just under -2 from being floored to -3, which
    // would add a decimal.
    const int d = static_cast<int>(std::fabs(std::floor(std::log10(frac) + 1e-9)));
    return d > 15 ? 15 : d;
}

// One decoded record with the raw fields the export needs beside the point.
struct RawPoint {
    PointCloud point;
    int32_t rawX = 0, rawY = 0, rawZ = 0;
    uint8_t classByte = 0; // the whole byte: class and, in formats 0-5, its three flags
};

// F is the point format as a compile-time constant, so the choice of class byte is settled once
// per format and not per record. Formats 6 to 10 keep the class alone in byte 16; formats 0 to 5
// share byte 15 between the class and its flags.
template <int F>
void Decode(const las::Decoder& dec, const uint8_t* p, RawPoint& r)
{
    dec.DecodeAs<F>(p, r.point, 0);
    r.rawX = las::Load<int32_t>(p);
    r.rawY = las::Load<int32_t>(p + 4);
    r.rawZ = las::Load<int32_t>(p + 8);
    r.classByte = F >= 6 ? p[16] : p[15];
}

// Calls fn(id, record) for every record present, in file order, until fn returns false.
// False when the records could not be read.
template <class Fn>
bool ForEachRecord(const las::OpenFile& f, Fn&& fn)
{
    constexpr uint64_t Chunk = 1 << 16; // records between checks for a stop
    const uint64_t count = f.layout.Readable();
    const uint64_t stride = f.layout.recordLength;
    uint64_t id = 0;
    bool more = true;
    for (uint64_t first = 0; first < count && more; first += Chunk) {
        // The callback cannot end ForEachRun early. After fn returns false it skips the rest of
        // the chunk without calling fn, and the outer loop then ends, so at most one chunk of
        // 65536 records is read past a stop.
        const bool read = f.ForEachRun(first, std::min(first + Chunk, count), [&](const uint8_t* rec, uint64_t n) {
            for (uint64_t i = 0; i < n && more; ++i, rec += stride) more = fn(id++, rec);
        });
        if (!read) return false;
    }
    // A stop asked for by fn also counts as success, so callers keep their own flags for cancel
    // and failure.
    return true;
}

bool Readable(const std::string& path)
{
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return false;
    std::fclose(f);
    return true;
}

// The progress object takes an int, so a larger count is capped at INT_MAX instead of wrapping to
// a negative number.
int StepCount(const las::OpenFile& f)
{
    const uint64_t n = f.layout.pointCount;
    return n > static_cast<uint64_t>(INT_MAX) ? INT_MAX : static_cast<int>(n);
}

// Text rows collected in memory and written in large blocks.
class RowWriter {
public:
    // The file is borrowed and must outlive the writer. The 4096 bytes beyond a block give an
    // ordinary row that crosses the limit room without a reallocation.
    explicit RowWriter(FILE* file) : file_(file) { buffer_.reserve(Block + 4096); }
    std::string& text() { return buffer_; }
    // Called after each row: writes only once a full block has gathered, and is false only when
    // that write fails.
    bool MaybeFlush() { return buffer_.size() < Block || Flush(); }
    // The buffer is emptied even after a short write, so those rows are not tried again and the
    // caller must remember the false.
    bool Flush()
    {
        const bool ok = buffer_.empty() || std::fwrite(buffer_.data(), 1, buffer_.size(), file_) == buffer_.size();
        buffer_.clear();
        return ok;
    }
    void Integer(long long v)
    {
        char s[24];
        buffer_.append(s, std::to_chars(s, s + sizeof s, v).ptr);
    }
    void Fixed(double v, int decimals)
    {
        // The largest double has 309 digits before the point; with a sign, the point and at most
        // 15 decimals that makes 326 characters, so the conversion fits.
        char s[400];
        auto r = std::to_chars(s, s + sizeof s, v, std::chars_format::fixed, decimals);
        if (r.ec == std::errc()) buffer_.append(s, r.ptr);
    }

private:
    static constexpr size_t Block = 1 << 20;
    FILE* file_;
    std::string buffer_;
};

// Null for a letter without a text column. AppendValue writes nothing for the same letters, so
// header and rows keep the same number of separators; a letter added here must be added there as
// well.
const char* TextTitle(char letter)
{
    switch (letter) {
    case 'x': return "X";
    case 'y': return "Y";
    case 'z': return "Z";
    case 'X': return "Raw X";
    case 'Y': return "Raw Y";
    case 'Z': return "Raw Z";
    case 't': return "Time";
    case 'i': return "Intensity";
    case 'a': return "Scan Angle";
    case 'r': return "Return Number";
    case 'n': return "Number of Returns";
    case 'c': return "Classification";
    case 'C': return "Classification Name";
    case 'u': return "User Data";
    case 'R': return "Red";
    case 'G': return "Green";
    case 'B': return "Blue";
    case 'M': return "ID";
    case 'p': return "Point Source ID";
    case 'e': return "Flight Line Edge";
    case 'd': return "Scan Direction";
    default: return nullptr;
    }
}

// decimals holds the digits for x, y and z in that order. The id is the record's position from 0,
// not a value stored in the record.
void AppendValue(RowWriter& w, char letter, const RawPoint& r, long long id, const int* decimals)
{
    const PointCloud& p = r.point;
    switch (letter) {
    case 'x': w.Fixed(p.x, decimals[0]); break;
    case 'y': w.Fixed(p.y, decimals[1]); break;
    case 'z': w.Fixed(p.z, decimals[2]); break;
    case 'X': w.Integer(r.rawX); break;
    case 'Y': w.Integer(r.rawY); break;
    case 'Z': w.Integer(r.rawZ); break;
    case 't': w.Fixed(p.gpsTime, 8); break;
    case 'i': w.Integer(p.intensity); break;
    case 'a': w.Integer(p.scanAngleRank); break;
    case 'r': w.Integer(p.returnNumber); break;
    case 'n': w.Integer(p.numberOfReturns); break;
    case 'c': w.Integer(p.classification); break;
    case 'C': w.text() += ClassName(p.classification); break;
    case 'u': w.Integer(p.userData); break;
    case 'R': w.Integer(p.red); break;
    case 'G': w.Integer(p.green); break;
    case 'B': w.Integer(p.blue); break;
    case 'M': w.Integer(id); break;
    case 'p': w.Integer(p.pointSourceId); break;
    case 'e': w.Integer(p.flightLineEdge); break;
    case 'd': w.Integer(p.scanDirection); break;
    default: break;
    }
}

struct FileCloser {
    void operator()(FILE* f) const
    {
        if (f) std::fclose(f);
    }
};

// Returns false after a message for an unusable input or output path, a failed write or a cancel;
// throws when the LAS content cannot be opened or its records cannot be read.
bool ExportText(const std::string& input, const std::string& fields, const std::string& separatorText,
                const std::string& output, CProcessBase* progress)
{
    auto say = [&](const std::string& text) {
        if (progress) progress->SetMessage(text.c_str());
    };
    if (!Readable(input)) {
        std::cerr << "Cannot open " << input << " for read.  Exiting..." << std::endl;
        say("Cannot open the InputFile for read. Exiting...");
        return false;
    }
    std::shared_ptr<las::OpenFile> las = las::OpenLas(input);
    if (!las) throw std::runtime_error("cannot read the LAS file " + input);
    if (progress) progress->SetStepNum(StepCount(*las));

    // Must come before the fopen below: mode wb empties the file, which would destroy the input
    // while it is mapped.
    if (PathChecks::SameFile(input, output)) {
        std::cerr << "Cannot open " << output << " to write.  Exiting..." << std::endl;
        say("The output file is the input file. Exiting...");
        return false;
    }
    std::unique_ptr<FILE, FileCloser> file(std::fopen(output.c_str(), "wb"));
    if (!file) {
        std::cerr << "Cannot open " << output << " to write.  Exiting..." << std::endl;
        say("Cannot open OutputFile for write. Exiting...");
        return false;
    }

    const PointHeader& h = las->layout.header;
    const int decimals[3] = {ScaleDecimals(h.scaleX), ScaleDecimals(h.scaleY), ScaleDecimals(h.scaleZ)};
    // A backslash followed by t or n, typed as two characters, stands for a tab or a line feed;
    // other text is used as it is.
    const std::string separator = separatorText == "\\t" ? "\t" : separatorText == "\\n" ? "\n" : separatorText;

    RowWriter w(file.get());
    for (size_t k = 0; k < fields.size(); ++k) {
        if (k) w.text() += separator;
        if (const char* title = TextTitle(fields[k])) {
            w.text() += '"';
            w.text() += title;
            w.text() += '"';
        }
    }
    w.text() += '\n';

    auto writeFailed = [&]() {
        std::cerr << "error: writing " << output << " failed" << std::endl;
        say("Cannot write the OutputFile. Exiting...");
        return false;
    };

    const las::Decoder dec(las->layout);
    bool cancelled = false, ok = true;
    bool read = true;
    las::DispatchFormat(las->layout.format, [&](auto F) {
        RawPoint r;
        read = ForEachRecord(*las, [&](uint64_t id, const uint8_t* rec) {
            Decode<decltype(F)::value>(dec, rec, r);
            for (size_t k = 0; k < fields.size(); ++k) {
                if (k) w.text() += separator;
                AppendValue(w, fields[k], r, static_cast<long long>(id), decimals);
            }
            w.text() += '\n';
            // The assignment is meant: it records the failure and returns false to stop the loop.
            if (!w.MaybeFlush()) return ok = false;
            // The step comes after the row, so the row at which a cancel is noticed is still
            // written.
            if (progress && !progress->StepIt()) {
                cancelled = true;
                return false;
            }
            return true;
        });
    });
    // Rows written before a cancel or a failure stay in the file.
    ok = w.Flush() && ok;
    // The last buffered bytes may fail only at fclose, for example on a full disk, so its result
    // counts. release() hands the file over first, or the deleter would close it a second time; ok
    // stands last so that the close runs after an earlier failure too.
    ok = std::fclose(file.release()) == 0 && ok;
    if (!ok) return writeFailed();
    if (!read) throw std::runtime_error("the point records of " + input + " cannot be read");
    if (cancelled) {
        say("LasToTxT Cancel! Exiting...");
        return false;
    }
    return true;
}

// Shapefile fields of the export, in letter order.
struct ShpField {
    char letter;
    // Shapefile attribute names hold at most 10 characters, so the longer ones are shortened.
    const char* name;
    OGRFieldType type;
    const char* failure;
};

// Letters missing here, such as X, C or M, exist only in the text export. The letter c is a
// string: it shows the bits of the class byte, not a number.
const ShpField ShpFields[] = {
    {'x', "X", OFTReal, "X field creation failed"},
    {'y', "Y", OFTReal, "Y field creation failed"},
    {'z', "Z", OFTReal, "Z field creation failed"},
    {'t', "GpsTime", OFTReal, "GpsTime field creation failed"},
    {'i', "Intensity", OFTInteger, "Intensity field creation failed"},
    {'a', "ScanAngle", OFTInteger, "ScanAngle field creation failed"},
    {'r', "ReturnNum", OFTInteger, "NumOfTheReturn field creation failed"},
    {'c', "asprsclass", OFTString, "asprsclass field creation failed"},
    {'u', "UserData", OFTInteger, "UserData field creation failed"},
    {'n', "return_tot", OFTInteger, "NumofGivenPulse field creation failed"},
    {'R', "R", OFTInteger, "R field creation failed"},
    {'G', "G", OFTInteger, "G field creation failed"},
    {'B', "B", OFTInteger, "B field creation failed"},
    {'p', "PSourceID", OFTInteger, "PointSourceID field creation failed"},
    {'e', "FLineEdge", OFTInteger, "FlightLineEdge field creation failed"},
    {'d', "ScanDirect", OFTInteger, "ScanDirection field creation failed"},
};

const ShpField* FindShpField(char letter)
{
    for (const ShpField& f : ShpFields)
        if (f.letter == letter) return &f;
    return nullptr;
}

struct DatasetCloser {
    void operator()(GDALDataset* ds) const
    {
        if (ds) GDALClose(ds);
    }
};

bool ExportShapefile(const std::string& input, const std::string& fields, const std::string& output,
                     CProcessBase* progress)
{
    if (!Readable(input)) throw std::runtime_error("Cannot open the InputFile for read. Exiting...");
    std::shared_ptr<las::OpenFile> las = las::OpenLas(input);
    if (!las) throw std::runtime_error("Cannot open the InputFile for read. Exiting...");
    // Checked before the old output is deleted below, or the input itself would be removed.
    if (PathChecks::SameFile(input, output)) throw std::runtime_error(output + " is the input file");

    GDALDriver* driver = GetGDALDriverManager()->GetDriverByName("ESRI Shapefile");
    if (!driver) throw std::runtime_error(std::string("ESRI Shapefile") + " driver not available");
    struct stat st;
    // Only an existing regular file is deleted, through the driver so that its companion files
    // (.shx, .dbf) go with it; a directory of that name is left for Create to deal with.
    if (::stat(output.c_str(), &st) == 0 && S_ISREG(st.st_mode)) driver->Delete(output.c_str());
    std::unique_ptr<GDALDataset, DatasetCloser> ds(driver->Create(output.c_str(), 0, 0, 0, GDT_Unknown, nullptr));
    if (!ds) throw std::runtime_error(output + " datasource creation failed");
    // The null spatial reference leaves the layer without a coordinate system; the 25D type gives
    // each point its height.
    OGRLayer* layer = ds->CreateLayer(PathStem(output).c_str(), nullptr, wkbPoint25D, nullptr);
    if (!layer) throw std::runtime_error(output + " layer creation failed");

    // Reals are wide enough for map coordinates and GPS times at the file's own precision.
    const PointHeader& h = las->layout.header;
    const int decimals[3] = {ScaleDecimals(h.scaleX), ScaleDecimals(h.scaleY), ScaleDecimals(h.scaleZ)};
    std::vector<std::pair<char, int>> slots; // letter, field index
    for (char letter : fields) {
        const ShpField* f = FindShpField(letter);
        if (!f) continue;
        OGRFieldDefn defn(f->name, f->type);
        if (f->type == OFTString) {
            defn.SetWidth(60);
        } else if (f->type == OFTReal) {
            defn.SetWidth(24);
            // Only x, y, z and t are reals, and x, y, z are consecutive characters, so the
            // subtraction gives 0, 1 or 2.
            defn.SetPrecision(letter == 't' ? 8 : decimals[letter - 'x']);
        } else {
            defn.SetWidth(10);
        }
        if (layer->CreateField(&defn) != OGRERR_NONE) throw std::runtime_error(f->failure);
        slots.emplace_back(letter, layer->GetLayerDefn()->GetFieldCount() - 1);
    }

    if (progress) progress->SetStepNum(StepCount(*las));
    OGRFeature feature(layer->GetLayerDefn());
    const las::Decoder dec(las->layout);
    bool cancelled = false;
    std::string failure;
    bool read = true;
    las::DispatchFormat(las->layout.format, [&](auto F) {
        RawPoint r;
        char bits[9] = {};
        read = ForEachRecord(*las, [&](uint64_t, const uint8_t* rec) {
            // Here the step comes before the record, so the one at which a cancel is noticed is
            // not written.
            if (progress && !progress->StepIt()) {
                cancelled = true;
                return false;
            }
            Decode<decltype(F)::value>(dec, rec, r);
            const PointCloud& p = r.point;
            for (const auto& [letter, index] : slots) {
                switch (letter) {
                case 'x': feature.SetField(index, p.x); break;
                case 'y': feature.SetField(index, p.y); break;
                case 'z': feature.SetField(index, p.z); break;
                case 't': feature.SetField(index, p.gpsTime); break;
                case 'i': feature.SetField(index, p.intensity); break;
                case 'a': feature.SetField(index, p.scanAngleRank); break;
                case 'r': feature.SetField(index, p.returnNumber); break;
                case 'c':
                    // Highest bit first: a class byte of 0x22 becomes 00100010.
                    for (int b = 0; b < 8; ++b) bits[b] = (r.classByte >> (7 - b)) & 1 ? '1' : '0';
                    feature.SetField(index, bits);
                    break;
                case 'u': feature.SetField(index, p.userData); break;
                case 'n': feature.SetField(index, p.numberOfReturns); break;
                case 'R': feature.SetField(index, p.red); break;
                case 'G': feature.SetField(index, p.green); break;
                case 'B': feature.SetField(index, p.blue); break;
                case 'p': feature.SetField(index, p.pointSourceId); break;
                case 'e': feature.SetField(index, p.flightLineEdge); break;
                case 'd': feature.SetField(index, p.scanDirection); break;
                default: break;
                }
            }
            // The feature takes ownership of the new point and frees the one of the previous
            // record.
            if (feature.SetGeometryDirectly(new OGRPoint(p.x, p.y, p.z)) != OGRERR_NONE) {
                failure = "geometry creation failed";
                return false;
            }
            // CreateFeature stores the id it gave in the feature. Without this reset the next
            // record would ask for the same id and overwrite the last one.
            feature.SetFID(OGRNullFID);
            if (layer->CreateFeature(&feature) != OGRERR_NONE) {
                failure = "feature creation failed";
                return false;
            }
            return true;
        });
    });
    // Closing writes the headers, so the features written so far stay readable.
    ds.reset();
    if (!failure.empty()) throw std::runtime_error(failure);
    if (!read) throw std::runtime_error("the point records of " + input + " cannot be read");
    if (cancelled) {
        if (progress) progress->SetMessage("LasToShp Cancel! Exiting...");
        return false;
    }
    return true;
}

} // namespace

bool LAS2TxT(std::string input, std::string fields, std::string separator, std::string output,
             CProcessBase* progress)
{
    if (progress) progress->SetMessage("Processing...");
    try {
        return ExportText(input, fields, separator, output, progress);
    } catch (const std::exception& e) {
        std::cerr << "error: " << e.what() << "\n";
    } catch (...) {
        std::cerr << "Exception of unknown type!\n";
    }
    return false;
}

bool LAS2Shp(std::string input, std::string fields, std::string output, CProcessBase* progress)
{
    if (progress) progress->SetMessage("Processing...");
    // Must come before ExportShapefile, which asks GDAL for the driver by name.
    RegisterGdalForShapefiles();
    try {
        return ExportShapefile(input, fields, output, progress);
    } catch (const std::exception& e) {
        std::cerr << "Error: " << e.what() << std::endl;
        if (progress) progress->SetMessage(e.what());
    } catch (...) {
        std::cerr << "Unknown error\n";
        if (progress) progress->SetMessage("Unknown error");
    }
    return false;
}

} // namespace OmbrioIO
