// Text and shapefile export of small LAS files written byte by byte in the test.
#include "LasExport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <gdal_priv.h>
#include <ogrsf_frmts.h>

#include "RecordingProgress.h"
#include "TestData.h"

namespace {

// Builds small LAS files at fixed byte offsets, exports them with LAS2TxT and LAS2Shp, and
// compares the text byte for byte or reopens the shapefile through GDAL. FixturePoint values pass
// through WriteLas into a temporary folder, so the input does not depend on the library's own LAS
// writer. FakeProgress goes into an export to record its steps and message, or to cancel it at a
// chosen step. Many expected strings are worked out from ThreePoints, so a value changed there has
// to be changed in those strings too.
struct FixturePoint {
    double x, y, z;
    uint16_t intensity = 0;
    int returnNumber = 1, numberOfReturns = 1, scanDirection = 0, edge = 0;
    uint8_t classByte = 1;
    int8_t scanAngle = 0;
    uint8_t userData = 0;
    uint16_t sourceId = 0;
    double gpsTime = 0;
    uint16_t r = 0, g = 0, b = 0;
};

// The type decides how many bytes are overwritten, so callers spell out T: a plain int literal
// would take four. Nothing checks the range; at + sizeof v must stay within s. Bytes go in host
// order, which matches LAS on a little-endian machine.
template <class T>
void Put(std::string& s, size_t at, T v)
{
    std::memcpy(&s[at], &v, sizeof v);
}

// A LAS 1.2 file of format 1 (or 3 with colour) holding the points as given.
void WriteLas(const std::string& path, const std::vector<FixturePoint>& pts, double scale, double ox, double oy,
              bool colour = false)
{
    // Format 1 takes 28 bytes, the last 8 of them GPS time. Format 3 appends three 16-bit colours:
    // 28 + 6 = 34.
    const uint16_t recordLength = colour ? 34 : 28;
    std::string h(227, '\0');
    std::memcpy(&h[0], "LASF", 4);
    h[24] = 1;
    h[25] = 2;
    // Header size and offset to the point data are both 227, so the records follow the header
    // directly, with no variable length records between.
    Put<uint16_t>(h, 94, 227);
    Put<uint32_t>(h, 96, 227);
    h[104] = colour ? 3 : 1;
    Put<uint16_t>(h, 105, recordLength);
    Put<uint32_t>(h, 107, static_cast<uint32_t>(pts.size()));
    Put<uint32_t>(h, 111, static_cast<uint32_t>(pts.size()));
    // The z offset at 171 keeps its zero bytes, which is why z is stored below as p.z / scale with
    // nothing subtracted.
    for (int k = 0; k < 3; ++k) Put<double>(h, 131 + 8 * k, scale);
    Put<double>(h, 155, ox);
    Put<double>(h, 163, oy);
    double minX = 1e300, maxX = -1e300, minY = 1e300, maxY = -1e300, minZ = 1e300, maxZ = -1e300;
    std::string body;
    for (const FixturePoint& p : pts) {
        std::string r(recordLength, '\0');
        // Rounds, because the quotient may land just below the whole number: (684838.91 - 684000)
        // / 0.01 is stored as 83891. The result has to fit 32 bits, so ox and oy should lie near
        // the points.
        Put<int32_t>(r, 0, static_cast<int32_t>(std::lround((p.x - ox) / scale)));
        Put<int32_t>(r, 4, static_cast<int32_t>(std::lround((p.y - oy) / scale)));
        Put<int32_t>(r, 8, static_cast<int32_t>(std::lround(p.z / scale)));
        Put<uint16_t>(r, 12, p.intensity);
        // Packs 3 + 3 + 1 + 1 bits. Return 2 of 3 with the edge flag gives 2 | 24 | 0 | 128 = 154.
        // Values are not masked, so a return number above 7 would spill into the next field.
        r[14] = static_cast<char>(p.returnNumber | p.numberOfReturns << 3 | p.scanDirection << 6 | p.edge << 7);
        r[15] = static_cast<char>(p.classByte);
        Put<int8_t>(r, 16, p.scanAngle);
        r[17] = static_cast<char>(p.userData);
        Put<uint16_t>(r, 18, p.sourceId);
        Put<double>(r, 20, p.gpsTime);
        if (colour) {
            Put<uint16_t>(r, 28, p.r);
            Put<uint16_t>(r, 30, p.g);
            Put<uint16_t>(r, 32, p.b);
        }
        body += r;
        minX = std::min(minX, p.x), maxX = std::max(maxX, p.x);
        minY = std::min(minY, p.y), maxY = std::max(maxY, p.y);
        minZ = std::min(minZ, p.z), maxZ = std::max(maxZ, p.z);
    }
    const double bounds[6] = {maxX, minX, maxY, minY, maxZ, minZ};
    // Max comes before min for each axis, starting with max X at 179 and min X at 187. The sixth
    // value ends at byte 227, exactly the end of the header.
    for (int k = 0; k < 6; ++k) Put<double>(h, 179 + 8 * k, bounds[k]);
    // The temporary stream closes at the end of this statement, so the file is complete when the
    // caller opens it.
    std::ofstream(path, std::ios::binary) << h << body;
}

// Cancels at the step given (0: never).
struct FakeProgress : ombrio_test::RecordingProgress {
    explicit FakeProgress(int cancelAtStep = 0) { cancelAt = cancelAtStep ? cancelAtStep : -1; }
};

// Binary mode keeps line ends as written, so comparisons are exact. A file that cannot be opened
// gives an empty string.
std::string ReadAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Point a sets nearly every attribute to a distinct value, so swapped columns show. Points b and c
// mostly keep the defaults. Coordinates are whole multiples of 0.01, the scale the tests use with
// them, so no digits are lost in storage.
std::vector<FixturePoint> ThreePoints()
{
    FixturePoint a{684838.91, 5017958.07, 12.5};
    a.intensity = 120;
    a.classByte = 2;
    a.scanAngle = -12;
    a.gpsTime = 333963296.12345678;
    a.returnNumber = 2;
    a.numberOfReturns = 3;
    a.userData = 200;
    a.sourceId = 7;
    a.edge = 1;
    FixturePoint b{684839.5, 5017959.25, 13};
    b.intensity = 5;
    FixturePoint c{684840.01, 5017960, 0.05};
    c.classByte = 5;
    c.scanDirection = 1;
    return {a, b, c};
}

struct OgrDatasetCloser {
    void operator()(GDALDataset* d) const { GDALClose(d); }
};

// Opens read-only, since no update flag is passed. The handle owns the dataset and is null if
// opening fails; layers taken from it are valid only while it lives.
std::unique_ptr<GDALDataset, OgrDatasetCloser> OpenShp(const std::string& path)
{
    GDALAllRegister();
    return std::unique_ptr<GDALDataset, OgrDatasetCloser>(
        static_cast<GDALDataset*>(GDALOpenEx(path.c_str(), GDAL_OF_VECTOR, nullptr, nullptr, nullptr)));
}

} // namespace

TEST(LAS2TxT, ColumnsTitlesAndSeparators)
{
    ombrio_test::TempDir dir;
    const std::string las = dir.file("three.las");
    WriteLas(las, ThreePoints(), 0.01, 684000, 5017000);
    struct Case {
        const char* fields;
        const char* separator;
        const char* expected;
    };
    // The less obvious cases: an unknown letter leaves an empty column, a backslash followed by t
    // or n acts as the real character, and an empty field list still gives one line for the titles
    // and one per point. Capital X, Y and Z print the stored integers, so z 12.5 appears as 1250.
    const Case cases[] = {
        {"xyzi", ",",
         "\"X\",\"Y\",\"Z\",\"Intensity\"\n684838.91,5017958.07,12.50,120\n684839.50,5017959.25,13.00,5\n"
         "684840.01,5017960.00,0.05,0\n"},
        {"x?y", ",", "\"X\",,\"Y\"\n684838.91,,5017958.07\n684839.50,,5017959.25\n684840.01,,5017960.00\n"},
        {"Mi", "\\t", "\"ID\"\t\"Intensity\"\n0\t120\n1\t5\n2\t0\n"},
        {"Mi", "\t", "\"ID\"\t\"Intensity\"\n0\t120\n1\t5\n2\t0\n"},
        {"Mc", "\\n", "\"ID\"\n\"Classification\"\n0\n2\n1\n1\n2\n5\n"},
        {"", ",", "\n\n\n\n"},
        {"XYZ", " ", "\"Raw X\" \"Raw Y\" \"Raw Z\"\n83891 95807 1250\n83950 95925 1300\n84001 96000 5\n"},
        {"tarnuped", "; ",
         "\"Time\"; \"Scan Angle\"; \"Return Number\"; \"Number of Returns\"; \"User Data\"; \"Point Source ID\"; "
         "\"Flight Line Edge\"; \"Scan Direction\"\n"
         "333963296.12345678; -12; 2; 3; 200; 7; 1; 0\n0.00000000; 0; 1; 1; 0; 0; 0; 0\n"
         "0.00000000; 0; 1; 1; 0; 0; 0; 1\n"},
        {"cCRGB", ",",
         "\"Classification\",\"Classification Name\",\"Red\",\"Green\",\"Blue\"\n2,Ground,0,0,0\n"
         "1,Unclassified,0,0,0\n5,High Vegetation,0,0,0\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.fields) + " / " + c.separator);
        // The cases share one output path, so a shorter result also has to replace a longer
        // earlier one completely.
        const std::string out = dir.file("out.txt");
        FakeProgress progress;
        ASSERT_TRUE(OmbrioIO::LAS2TxT(las, c.fields, c.separator, out, &progress));
        EXPECT_EQ(ReadAll(out), c.expected);
        // One step per point, whatever the columns.
        EXPECT_EQ(progress.stepNum, 3);
        EXPECT_EQ(progress.Message, "Processing...");
    }
    // Null progress is allowed.
    EXPECT_TRUE(OmbrioIO::LAS2TxT(las, "x", ",", dir.file("null.txt"), nullptr));
}

TEST(LAS2TxT, ClassFlagsAndColourAndFineScale)
{
    ombrio_test::TempDir dir;
    const std::string las = dir.file("colour.las");
    // In steps of 0.00025 the x is stored as (273357.14825 - 270000) / 0.00025 = 13428593. The
    // text has four decimals, so .14825 is expected as .1483.
    FixturePoint p{273357.14825, 5274359.97850, 806.534};
    // 0x82 is 1000 0010: the low five bits hold class 2 and the top bit is a flag, so the class
    // columns must print 2 and Ground, not 130.
    p.classByte = 0x82; // ground, withheld
    p.r = 65535;
    p.g = 12;
    p.b = 234;
    WriteLas(las, {p}, 0.00025, 270000, 5270000, true);
    ASSERT_TRUE(OmbrioIO::LAS2TxT(las, "xycCRGB", ",", dir.file("o.txt"), nullptr));
    EXPECT_EQ(ReadAll(dir.file("o.txt")),
              "\"X\",\"Y\",\"Classification\",\"Classification Name\",\"Red\",\"Green\",\"Blue\"\n"
              "273357.1483,5274359.9785,2,Ground,65535,12,234\n");
}

TEST(LAS2TxT, CancelKeepsTheRowsWritten)
{
    ombrio_test::TempDir dir;
    const std::string las = dir.file("three.las");
    WriteLas(las, ThreePoints(), 0.01, 684000, 5017000);
    // Cancelling at step 1 still leaves the title line and the first row, so that row is expected
    // in the file although the call returns false.
    FakeProgress progress(1);
    EXPECT_FALSE(OmbrioIO::LAS2TxT(las, "xy", ",", dir.file("o.txt"), &progress));
    EXPECT_EQ(progress.Message, "LasToTxT Cancel! Exiting...");
    EXPECT_EQ(ReadAll(dir.file("o.txt")), "\"X\",\"Y\"\n684838.91,5017958.07\n");
}

TEST(LAS2TxT, FailuresLeaveInputsAlone)
{
    ombrio_test::TempDir dir;
    const std::string las = dir.file("three.las");
    WriteLas(las, ThreePoints(), 0.01, 684000, 5017000);
    const std::string before = ReadAll(las);
    {
        FakeProgress progress;
        // Capture has to start before the call and ends with GetCapturedStderr, so the message is
        // checked exactly.
        testing::internal::CaptureStderr();
        EXPECT_FALSE(OmbrioIO::LAS2TxT(dir.file("none.las"), "xyz", ",", dir.file("o.txt"), &progress));
        EXPECT_EQ(testing::internal::GetCapturedStderr(),
                  "Cannot open " + dir.file("none.las") + " for read.  Exiting...\n");
        EXPECT_EQ(progress.Message, "Cannot open the InputFile for read. Exiting...");
    }
    {
        FakeProgress progress;
        EXPECT_FALSE(OmbrioIO::LAS2TxT(las, "xyz", ",", dir.file("no/such/folder.txt"), &progress));
        EXPECT_EQ(progress.Message, "Cannot open OutputFile for write. Exiting...");
    }
    {
        // The text is shorter than a LAS header and lacks the LASF signature. The temporary stream
        // closes here, before the export reads the file.
        std::ofstream(dir.file("garbage.las")) << "not a LAS file at all";
        EXPECT_FALSE(OmbrioIO::LAS2TxT(dir.file("garbage.las"), "xyz", ",", dir.file("o.txt"), nullptr));
    }
    // This Linux device opens normally but refuses written data for lack of space, so the error
    // appears only on writing or flushing. Systems without it skip the block.
    if (std::filesystem::exists("/dev/full")) {
        // A full disk is a failure, not a finished export.
        FakeProgress progress;
        EXPECT_FALSE(OmbrioIO::LAS2TxT(las, "xyz", ",", "/dev/full", &progress));
        EXPECT_EQ(progress.Message, "Cannot write the OutputFile. Exiting...");
    }
    // Output named as the input: refused before anything is written.
    EXPECT_FALSE(OmbrioIO::LAS2TxT(las, "xyz", ",", las, nullptr));
    EXPECT_FALSE(OmbrioIO::LAS2Shp(las, "xyz", las, nullptr));
    // Comparing the whole content also catches an input that was truncated on opening and then
    // left.
    EXPECT_EQ(ReadAll(las), before);
}

// Real fields of width 10 and precision 2 lost GPS times and northings; they must survive.
TEST(LAS2Shp, FieldsKeepLargeValuesAndClassBits_MendedFieldWidth)
{
    ombrio_test::TempDir dir;
    const std::string las = dir.file("three.las");
    std::vector<FixturePoint> pts = ThreePoints();
    pts[1].classByte = 0x82; // ground + withheld
    WriteLas(las, pts, 0.01, 684000, 5017000);
    const std::string shp = dir.file("pts.shp");
    FakeProgress progress;
    // An unknown letter creates no field and shifts no value.
    ASSERT_TRUE(OmbrioIO::LAS2Shp(las, "xyz?tcianrupedRGB", shp, &progress));
    auto ds = OpenShp(shp);
    ASSERT_TRUE(ds);
    OGRLayer* layer = ds->GetLayer(0);
    EXPECT_EQ(wkbFlatten(layer->GetGeomType()), wkbPoint);
    EXPECT_TRUE(OGR_GT_HasZ(layer->GetGeomType()));
    EXPECT_EQ(layer->GetSpatialRef(), nullptr);
    OGRFeatureDefn* defn = layer->GetLayerDefn();
    // Fields follow the order of the letters, with n giving return_tot and r giving ReturnNum. The
    // 17 letters include one unknown, hence 16 names. Each has at most 10 characters, the limit of
    // the DBF format.
    const std::vector<std::string> names = {"X", "Y", "Z", "GpsTime", "asprsclass", "Intensity", "ScanAngle",
                                            "return_tot", "ReturnNum", "UserData", "PSourceID", "FLineEdge",
                                            "ScanDirect", "R", "G", "B"};
    ASSERT_EQ(defn->GetFieldCount(), static_cast<int>(names.size()));
    for (int i = 0; i < defn->GetFieldCount(); ++i) EXPECT_EQ(defn->GetFieldDefn(i)->GetNameRef(), names[i]);
    EXPECT_EQ(defn->GetFieldDefn(4)->GetType(), OFTString);
    EXPECT_EQ(defn->GetFieldDefn(4)->GetWidth(), 60);
    ASSERT_EQ(layer->GetFeatureCount(), 3);

    // GetFeature hands over ownership, so the pointer is wrapped at once. Feature numbers start at
    // 0 and follow the order of the points.
    std::unique_ptr<OGRFeature> f(layer->GetFeature(0));
    EXPECT_STREQ(f->GetFieldAsString("Y"), "5017958.07");
    EXPECT_STREQ(f->GetFieldAsString("GpsTime"), "333963296.12345678");
    // The class is text holding all eight bits, highest first: 2 becomes 00000010, and 0x82 in the
    // next feature becomes 10000010.
    EXPECT_STREQ(f->GetFieldAsString("asprsclass"), "00000010");
    EXPECT_EQ(f->GetFieldAsInteger("ScanAngle"), -12);
    EXPECT_EQ(f->GetFieldAsInteger("return_tot"), 3);
    EXPECT_EQ(f->GetFieldAsInteger("ReturnNum"), 2);
    EXPECT_EQ(f->GetFieldAsInteger("UserData"), 200);
    EXPECT_EQ(f->GetFieldAsInteger("PSourceID"), 7);
    EXPECT_EQ(f->GetFieldAsInteger("FLineEdge"), 1);
    // The geometry belongs to f, so g must not be used after the reset below.
    const OGRPoint* g = f->GetGeometryRef()->toPoint();
    EXPECT_DOUBLE_EQ(g->getY(), 5017958.07);
    EXPECT_DOUBLE_EQ(g->getZ(), 12.5);
    f.reset(layer->GetFeature(1));
    EXPECT_STREQ(f->GetFieldAsString("asprsclass"), "10000010");
    f.reset(layer->GetFeature(2));
    EXPECT_EQ(f->GetFieldAsInteger("ScanDirect"), 1);
    EXPECT_STREQ(f->GetFieldAsString("X"), "684840.01");
}

TEST(LAS2Shp, ReplacesAnExistingFileAndStopsOnCancel)
{
    ombrio_test::TempDir dir;
    const std::string las = dir.file("three.las");
    WriteLas(las, ThreePoints(), 0.01, 684000, 5017000);
    const std::string shp = dir.file("pts.shp");
    // The second run meets the file left by the first. The count after the loop must be 3;
    // appending would give 6.
    for (int run = 0; run < 2; ++run) {
        FakeProgress progress;
        ASSERT_TRUE(OmbrioIO::LAS2Shp(las, "xyz", shp, &progress));
    }
    EXPECT_EQ(OpenShp(shp)->GetLayer(0)->GetFeatureCount(), 3);

    // Cancelling at step 2 leaves one feature, whereas the text export cancelled at step 1 already
    // keeps one row.
    FakeProgress progress(2);
    EXPECT_FALSE(OmbrioIO::LAS2Shp(las, "xyzi", shp, &progress));
    EXPECT_EQ(progress.Message, "LasToShp Cancel! Exiting...");
    auto ds = OpenShp(shp);
    ASSERT_TRUE(ds);
    EXPECT_EQ(ds->GetLayer(0)->GetFeatureCount(), 1);
    // Four fields for xyzi show that the cancelled run had already replaced the earlier
    // three-field file.
    EXPECT_EQ(ds->GetLayer(0)->GetLayerDefn()->GetFieldCount(), 4);

    FakeProgress missing;
    EXPECT_FALSE(OmbrioIO::LAS2Shp(dir.file("none.las"), "xyz", dir.file("x.shp"), &missing));
    EXPECT_EQ(missing.Message, "Cannot open the InputFile for read. Exiting...");
    FakeProgress folder;
    EXPECT_FALSE(OmbrioIO::LAS2Shp(las, "xyz", dir.file("no/such/x.shp"), &folder));
    // The driver creates the data source lazily: the missing folder shows at the layer.
    EXPECT_EQ(folder.Message, dir.file("no/such/x.shp") + " layer creation failed");
}
