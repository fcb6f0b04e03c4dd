/*
 * Checks that a project saved as XML comes back with the same values, that damaged or foreign
 * input is refused with the record left alone, and that a failed save leaves the old file as it
 * was. The round-trip tests write a Project to the file named by its own projectPath and read it
 * into a second, fresh Project, so no value can pass by staying in memory. The file helpers work
 * on raw bytes, which lets the tests plant bad input and compare whole files exactly.
 */
#include "Project.h"
#include "ReadOnlyFolder.h"
#include "TestData.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

using ombrio_test::TempDir;

namespace {

// Binary mode keeps line endings as stored, so two results compare byte for byte. A file that
// cannot be opened gives an empty string, not an error.
std::string ReadAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The stream is a temporary, closed at the end of the statement, so the text is on file before the
// caller opens it for reading.
void WriteAll(const std::string& path, const std::string& text)
{
    std::ofstream(path, std::ios::binary) << text;
}

// The lists hold a repeated name, markup characters that need escaping, non-ASCII text, and
// relative and absolute paths. otherFiles and records stay empty, which the first test relies on.
Project Sample(const std::string& path)
{
    Project p;
    p.projectName = "Forêt-北";
    p.projectPath = path;
    p.lasFiles = {{"plot1", "plot1.las"}, {"plot1", "sub/plot1.las"}, {"é<&>\"", "../é<&>\".las"}};
    p.rasterFiles = {{"dem", "/abs/dem.tif"}};
    p.vectorFiles = {{"roads", "roads.shp"}};
    p.tableFiles = {{"trees", "trees.csv"}};
    return p;
}

// The size check guards the indexing below. A failed ASSERT leaves only this helper; the calling
// test goes on.
void ExpectSame(const std::vector<ProjectItem>& a, const std::vector<ProjectItem>& b)
{
    ASSERT_EQ(a.size(), b.size());
    for (size_t i = 0; i < a.size(); ++i) {
        EXPECT_EQ(a[i].name, b[i].name);
        EXPECT_EQ(a[i].path, b[i].path);
    }
}

} // namespace

TEST(Project, WritesAndReadsBackEveryListWithNonAsciiTexts)
{
    TempDir dir;
    const std::string path = dir.file("projet-été.sml");
    Project written = Sample(path);
    ASSERT_TRUE(written.createXml(written));

    Project read;
    ASSERT_TRUE(read.readXml(read, path.c_str()));
    EXPECT_EQ(read.projectName, written.projectName);
    EXPECT_EQ(read.projectPath, written.projectPath);
    ExpectSame(read.lasFiles, written.lasFiles);
    ExpectSame(read.rasterFiles, written.rasterFiles);
    ExpectSame(read.vectorFiles, written.vectorFiles);
    ExpectSame(read.tableFiles, written.tableFiles);
    EXPECT_TRUE(read.otherFiles.empty());
    EXPECT_TRUE(read.records.empty());

    // The file is plain UTF-8 XML that an independent parser accepts.
    EXPECT_NE(ReadAll(path).find("Forêt-北"), std::string::npos);
    // The exit status is 0 only when xmllint finds the file well formed, so the tool must be
    // installed for this test to pass.
    const std::string cmd = "xmllint --noout '" + path + "' 2>/dev/null";
    EXPECT_EQ(std::system(cmd.c_str()), 0);
}

TEST(Project, RefusesMalformedOrForeignFilesAndLeavesTheRecordAlone)
{
    TempDir dir;
    const std::vector<std::string> bad = {
        "",
        "not xml at all",
        "<?xml version=\"1.0\"?><OmbrioProject><LasFiles><Item name=\"a\" path=\"a.las\"/>",
        "<?xml version=\"1.0\"?><Other/>",
        "<?xml version=\"1.0\"?><OmbrioProject><LasFiles><Bogus/></LasFiles></OmbrioProject>",
        "<?xml version=\"1.0\"?><OmbrioProject></OmbrioProject><OmbrioProject/>",
        "<?xml version=\"1.0\"?><!DOCTYPE x [<!ENTITY e SYSTEM \"file:///etc/passwd\">]>"
        "<OmbrioProject><Name>&e;</Name></OmbrioProject>",
    };
    for (size_t i = 0; i < bad.size(); ++i) {
        const std::string path = dir.file("bad" + std::to_string(i) + ".sml");
        WriteAll(path, bad[i]);
        // A fresh record for each text keeps one case from hiding another. Its path differs from
        // the file being read and it holds three las items, so an overwritten path or a partly
        // filled list shows: the truncated text has one complete item before it breaks off.
        Project p = Sample("keep.sml");
        EXPECT_FALSE(p.readXml(p, path.c_str())) << bad[i];
        EXPECT_EQ(p.projectPath, "keep.sml") << bad[i];
        EXPECT_EQ(p.lasFiles.size(), 3u) << bad[i];
    }
    Project p;
    EXPECT_FALSE(p.readXml(p, dir.file("missing.sml").c_str()));
    EXPECT_FALSE(p.readXml(p, nullptr));
}

TEST(Project, AFailedWriteKeepsThePreviousFile)
{
    TempDir dir;
    const std::string path = dir.file("keep.sml");
    Project first = Sample(path);
    ASSERT_TRUE(first.createXml(first));
    const std::string before = ReadAll(path);

    Project nowhere = Sample(dir.file("missing-folder/p.sml"));
    EXPECT_FALSE(nowhere.createXml(nowhere));

    // A folder that cannot be written: the new file cannot be made, the old one stays whole.
    {
        ombrio_test::ReadOnlyFolder locked(dir.path().string());
        ASSERT_TRUE(locked.locked()) << "this file system cannot make a folder read-only";
        Project second = Sample(path);
        // With the list cleared, the second project differs from the first, so a write that got
        // through would show in the byte comparison below.
        second.lasFiles.clear();
        EXPECT_FALSE(second.createXml(second));
    }
    EXPECT_EQ(ReadAll(path), before);

    Project empty;
    EXPECT_FALSE(empty.createXml(empty)); // no path
}

// Values are kept byte for byte, a leading byte-order mark included.
TEST(Project, LeadingByteOrderMarkKeptInValues)
{
    TempDir dir;
    const std::string path = dir.file("bom.sml");
    const std::string bom = "\xEF\xBB\xBF";
    Project written;
    written.projectPath = path;
    written.projectName = bom + "Forêt";
    // The mark is tried at the start of a key, as a whole value and in the middle of a value.
    written.records = {{bom + "key", bom}, {"mid", "a" + bom + "b"}};
    written.lasFiles = {{bom + "plot", bom + "plot.las"}};
    ASSERT_TRUE(written.createXml(written));
    Project read;
    ASSERT_TRUE(read.readXml(read, path.c_str()));
    EXPECT_EQ(read.projectName, written.projectName);
    ASSERT_EQ(read.records.size(), 2u);
    for (size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(read.records[i].key, written.records[i].key);
        EXPECT_EQ(read.records[i].value, written.records[i].value);
    }
    ExpectSame(read.lasFiles, written.lasFiles);
}

// Carriage returns read from character references survive a save: written raw, a reader
// would turn them into line feeds.
TEST(Project, CarriageReturnsInValuesSurviveSaveAndReload)
{
    TempDir dir;
    const std::string source = std::string(OMBRIO_SOURCE_DIR) + "/libs/projectxml/tests/fixtures/carriage_return_values.sml";
    Project read;
    ASSERT_TRUE(read.readXml(read, source.c_str()));
    ASSERT_EQ(read.records.size(), 1u);
    EXPECT_EQ(read.records[0].key, "k\n");
    EXPECT_EQ(read.records[0].value, "line\nbreak\r");
    read.projectName += "\r\n\r";
    // The path is moved to the temporary folder before saving, because createXml writes to
    // projectPath and would otherwise not go to this test's own file.
    read.projectPath = dir.file("again.sml");
    // XML parsers turn a raw tab or line break inside an attribute into a space, so these values
    // survive only if they are written as character references.
    read.lasFiles = {{"a\rb\tc", "\r\n.las"}};
    ASSERT_TRUE(read.createXml(read));
    Project back;
    ASSERT_TRUE(back.readXml(back, read.projectPath.c_str()));
    EXPECT_EQ(back.projectName, read.projectName);
    EXPECT_EQ(back.projectPath, read.projectPath);
    ASSERT_EQ(back.records.size(), 1u);
    EXPECT_EQ(back.records[0].key, read.records[0].key);
    EXPECT_EQ(back.records[0].value, read.records[0].value);
    ExpectSame(back.lasFiles, read.lasFiles);
}
