// The Properties dock with small files made here: tables, a header-only LAS file, failures.
#include "EpsgWkt.h"
#include "LasFileWriter.h"
#include "LayerPropertyText.h"
#include "MainWindow.h"
#include "TestData.h"
#include "ui_MainWindow.h"
#include "PropertyRows.h"

#include <QBuffer>
#include <QHeaderView>
#include <QTableWidget>
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>

namespace {

// The temporary stream closes at the end of the statement, so the bytes are on disk before the
// caller opens the file. Binary mode keeps the "\r\n" of the CRLF case unchanged on every
// platform. An existing file is replaced.
void Write(const std::string& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

// Callers name T to fix the field width: a plain 45 would be an int and spill four bytes over the
// next field. memcpy allows odd offsets such as 105. The bytes land in host order, which matches
// the little-endian LAS format on little-endian machines. The caller must keep at + sizeof v
// within b.
template <class T>
void Put(std::string& b, size_t at, T v) { std::memcpy(&b[at], &v, sizeof v); }

// A LAS 1.2 file of format 0 without points, with the header values the dock shows.
std::string HeaderOnlyLas()
{
    // 227 bytes is the whole LAS 1.2 header. Fields not set below stay zero, which gives the rows
    // for the reserved field, the point count and the points by return.
    std::string b(227, '\0');
    std::memcpy(&b[0], "LASF", 4);
    Put<uint16_t>(b, 4, 40000); // source id above the signed 16-bit range
    // The first three groups are little-endian integers and the last eight bytes stand in order:
    // 78 56 34 12 reads as 12345678, bc 9a as 9abc, f0 de as def0, then 0102-0304050607ff.
    const uint8_t guid[16] = {0x78, 0x56, 0x34, 0x12, 0xbc, 0x9a, 0xf0, 0xde, 1, 2, 3, 4, 5, 6, 7, 0xff};
    std::memcpy(&b[8], guid, 16);
    b[24] = 1;
    b[25] = 2;
    // The zero bytes left after the text end it, so the row shows the words without padding.
    std::memcpy(&b[26], "Ombrio test", 11);
    std::memcpy(&b[58], "fixture", 7);
    Put<uint16_t>(b, 90, 45);
    Put<uint16_t>(b, 92, 2013);
    Put<uint16_t>(b, 94, 227);
    // The data offset equals the header size, so the Header Padding row comes out as 227 - 227 =
    // 0.
    Put<uint32_t>(b, 96, 227);
    Put<uint32_t>(b, 100, 0);
    b[104] = 0;
    Put<uint16_t>(b, 105, 20);
    // LAS stores three scales, three offsets, then max before min for each axis: 10, 1 is max X,
    // min X. The dock lists all minimums first, so a mixed-up order shows. 131 + 12 * 8 = 227
    // fills the header exactly.
    const double doubles[12] = {0.01, 0.001, 0.015, 1000.5, -2000.25, 0.0, 10, 1, 20, 2, 30, 3};
    std::memcpy(&b[131], doubles, sizeof doubles);
    return b;
}

// Row Count counts the data rows below the header line.
TEST(LayerProperties, TablesCountDataRowsNotTheHeader_MendedFault)
{
    ombrio_test::TempDir dir;
    struct Case {
        const char* name;
        std::string text;
        QString rows, columns;
    };
    // An unnamed column still counts, a last line without a newline is a row, and blank lines are
    // rows too: "A,B\n\n\n" has three lines, less the header makes 2.
    const QList<Case> cases = {
        {"header.csv", "X,Y,H\n", "0", "3"},
        {"gap.csv", "a,,c\n1,2,3\n", "1", "3"},
        {"last.csv", "A\n1\n2", "2", "1"},
        {"crlf.CSV", "A,B\r\n1,2\r\n", "1", "2"},
        {"blank.csv", "A,B\n\n\n", "2", "2"},
    };
    // One window serves all cases, so each file must replace the rows of the one before.
    MainWindow w(nullptr, {"Ombrio"});
    for (const Case& c : cases) {
        const QString path = QString::fromStdString(dir.file(c.name));
        Write(path.toStdString(), c.text);
        ASSERT_TRUE(w.ShowLayerProperties(path)) << c.name;
        EXPECT_EQ(Rows(w), QStringList({"File=" + path, "Row Count=" + c.rows, "Column Count=" + c.columns})) << c.name;
        EXPECT_EQ(w.ui->tableWidget->item(1, 1)->textAlignment(), int(Qt::AlignCenter));
        EXPECT_EQ(w.ui->tableWidget->horizontalHeader()->sectionResizeMode(0), QHeaderView::Interactive);
    }

    // Failures leave the rows of the last file shown.
    const QStringList before = Rows(w);
    Write(dir.file("empty.csv"), "");
    Write(dir.file("fake.las"), "not a LAS file");
    Write(dir.file("fake.Shp"), "not a shapefile");
    Write(dir.file("fake.tif"), "not a raster");
    // "missing.csv" and "folder" are never created, and the other names have a known extension
    // over contents that do not fit it. "fake.Shp" also has mixed case.
    for (const char* name : {"empty.csv", "missing.csv", "fake.las", "fake.Shp", "fake.tif", "folder"}) {
        EXPECT_FALSE(w.ShowLayerProperties(QString::fromStdString(dir.file(name)))) << name;
        EXPECT_EQ(Rows(w), before) << name;
    }
    EXPECT_FALSE(w.ShowLayerProperties(QString()));
    EXPECT_EQ(Rows(w), before);
}

// Scale factors keep their significant digits (0.001 no longer shows as 0.00).
TEST(LayerProperties, LasHeaderRowsAndScalesWithTheirDigits_MendedFault)
{
    ombrio_test::TempDir dir;
    MainWindow w(nullptr, {"Ombrio"});
    for (const char* name : {"h.las", "h.LAS", "h.Las"}) {
        const QString path = QString::fromStdString(dir.file(name));
        Write(path.toStdString(), HeaderOnlyLas());
        ASSERT_TRUE(w.ShowLayerProperties(path)) << name;
        const QStringList rows = Rows(w);
        // 15 rows are compared first and 13 after them. The size is asserted so that neither slice
        // hides a missing or extra row.
        ASSERT_EQ(rows.size(), 28);
        EXPECT_EQ(rows.mid(0, 15),
                  QStringList({"File=" + path, "Version=1.2", "Source ID=40000", "Reserved=0",
                               "Project ID=12345678-9abc-def0-0102-0304050607ff", "System ID=Ombrio test",
                               "Generating Software=fixture", "File Creation Day/Year=45/2013", "Header Byte Size=227",
                               "Data Offset=227", "Header Padding=0", "Point Data Format=0",
                               "Number of Point Records=0", "Compressed=False", "Number of Points by Return=0 0 0 0 0"}));
        // Only the scales keep their own digits, as 0.015 needs three. Offsets and bounds have two
        // decimals, so 1 reads "1.00".
        EXPECT_EQ(rows.mid(15),
                  QStringList({"Scale Factor X=0.01", "Scale Factor Y=0.001", "Scale Factor Z=0.015", "Offset X=1000.50",
                               "Offset Y=-2000.25", "Offset Z=0.00", "Min X=1.00", "Min Y=2.00", "Min Z=3.00",
                               "Max X=10.00", "Max Y=20.00", "Max Z=30.00", "Spatial Reference=NONE"}));
    }
}

// The LAS Spatial Reference row always read "NONE", even for a file that carries one.
TEST(LayerProperties, LasSpatialReferenceShowsTheFilesCoordinateSystem_MendedFault)
{
    ombrio_test::TempDir dir;
    // One file carries its system as WKT, one as a projected key and one not at all, so both ways
    // of storing it have to reach the same row.
    const ombrio_test::LasLayout withKeys = ombrio_test::LasLayout().ProjectedKey(2949);
    const std::vector<OmbrioIO::PointCloud> points = {ombrio_test::LasPoint(1, 2, 3), ombrio_test::LasPoint(4, 5, 6)};
    struct Case {
        const char* name;
        ombrio_test::LasLayout layout;
        int epsg; // -1: "NONE"
    } cases[] = {
        {"wkt.las", ombrio_test::LasLayout().Wkt(ombrio_test::EpsgWkt(32611)), 32611},
        {"keys.las", withKeys, 2949},
        {"plain.las", ombrio_test::LasLayout(), -1},
    };
    MainWindow w(nullptr, {"Ombrio"});
    for (const Case& c : cases) {
        const QString path = QString::fromStdString(dir.file(c.name));
        ombrio_test::WriteLasFile(path.toStdString(), points, c.layout);
        ASSERT_TRUE(w.ShowLayerProperties(path)) << c.name;
        const QStringList rows = Rows(w);
        ASSERT_EQ(rows.size(), 28);
        ASSERT_TRUE(rows.last().startsWith("Spatial Reference=")) << c.name;
        const QString value = rows.last().mid(int(strlen("Spatial Reference=")));
        // The EPSG codes are compared instead of the text, so the wording of the coordinate system
        // may differ from what was written.
        if (c.epsg < 0)
            EXPECT_EQ(value, "NONE") << c.name;
        else
            EXPECT_EQ(ombrio_test::EpsgCode(value.toStdString()), c.epsg) << c.name << ": " << value.toStdString();
    }
}

// Calls the text helpers directly, without a window, to reach values that the small files above do
// not produce.
TEST(LayerProperties, TextForms)
{
    const uint8_t zero[16] = {};
    EXPECT_EQ(GuidText(zero), "00000000-0000-0000-0000-000000000000");
    // Codes outside the known range, here 12 and -1, give empty text, while 0 has a name of its
    // own.
    const QList<QPair<int, QString>> types = {{0, "Unknown"},      {1, "Byte"},          {2, "Unsigned Int"},
                                              {3, "Integer"},      {4, "Unsigned Long"}, {5, "Long"},
                                              {6, "Float"},        {7, "Double"},        {8, "Complex Int16"},
                                              {11, "Complex Float64"}, {12, ""},         {-1, ""}};
    for (const auto& t : types) EXPECT_EQ(DataTypeName(t.first), t.second) << t.first;

    // Line counts agree with reading line by line, across the block boundary too.
    for (const QByteArray& text : {QByteArray(), QByteArray("\n"), QByteArray("a"), QByteArray(3 << 20, 'x') + "\nlast"}) {
        // QBuffer needs a QByteArray it may change, and the loop variable is const, hence the
        // copy.
        QByteArray copy = text;
        QBuffer buffer(&copy);
        buffer.open(QIODevice::ReadOnly);
        long long byReading = 0;
        // A second buffer keeps its own read position, so the count by reading does not disturb
        // the buffer given to CountLines. Expected are 0 for empty text, 1 for "\n", 1 for "a",
        // and 2 for the long line followed by "last".
        QBuffer again(&copy);
        again.open(QIODevice::ReadOnly);
        while (!again.atEnd()) {
            again.readLine();
            ++byReading;
        }
        EXPECT_EQ(CountLines(buffer), byReading);
    }
}

} // namespace
