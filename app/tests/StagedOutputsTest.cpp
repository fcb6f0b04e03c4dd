// Outputs written under temporary names: where they go, what moves with them on commit and
// what a discard leaves.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include "StagedOutputs.h"
#include "TestData.h"

namespace {

namespace fs = std::filesystem;

void Write(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

std::string Read(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

std::set<std::string> Names(const fs::path& dir)
{
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) names.insert(e.path().filename().string());
    return names;
}

TEST(StagedOutputs, AFileAndItsSideFilesMoveIntoPlaceOnlyOnCommit)
{
    // Also a name with a dot in it: the writer's side files replace only its last extension.
    for (const std::string stem : {"trees", "trees.v2"}) {
        SCOPED_TRACE(stem);
        ombrio_test::TempDir dir;
        const std::string final = dir.file(stem + ".shp");
        Write(final, "old shp");
        Write(dir.file(stem + ".prj"), "old prj"); // the new output brings none: it must go
        Write(dir.file(stem + ".txt"), "a user's notes");

        StagedOutputs staged;
        const std::string temp = staged.File(final);
        EXPECT_EQ(staged.File(final), temp) << "one temporary name per output";
        EXPECT_EQ(fs::path(temp).parent_path(), dir.path());
        EXPECT_FALSE(fs::exists(temp));
        EXPECT_EQ(staged.FinalOf(temp), final);
        const std::string tempStem = temp.substr(0, temp.size() - 4);
        Write(temp, "new shp");
        Write(tempStem + ".dbf", "new dbf");
        Write(tempStem + ".shx", "new shx");
        EXPECT_EQ(Read(final), "old shp") << "nothing final changes before the commit";

        ASSERT_TRUE(staged.Commit());
        EXPECT_EQ(Names(dir.path()), (std::set<std::string>{stem + ".shp", stem + ".dbf", stem + ".shx", stem + ".txt"}));
        EXPECT_EQ(Read(final), "new shp");
        EXPECT_EQ(Read(dir.file(stem + ".dbf")), "new dbf");
        EXPECT_EQ(Read(dir.file(stem + ".txt")), "a user's notes");
    }
}

TEST(StagedOutputs, ADiscardLeavesWhatWasThereAndNoTemporaryFile)
{
    ombrio_test::TempDir dir;
    const std::string final = dir.file("dem.tif");
    Write(final, "previous");
    {
        StagedOutputs staged;
        const std::string temp = staged.File(final);
        Write(temp, "half");
        Write(temp + ".aux.xml", "half aux");
        staged.Discard();
        EXPECT_EQ(Names(dir.path()), std::set<std::string>{"dem.tif"});
    }
    {
        StagedOutputs dropped; // going out of scope uncommitted discards as well
        Write(dropped.File(final), "half");
    }
    EXPECT_EQ(Names(dir.path()), std::set<std::string>{"dem.tif"});
    EXPECT_EQ(Read(final), "previous");
}

TEST(StagedOutputs, ATemporaryNameNeverTakesAUsersFile)
{
    ombrio_test::TempDir dir;
    StagedOutputs staged;
    std::set<std::string> temps;
    // Every name handed out is free, also of side files, and the existing files stay untouched.
    for (int i = 0; i < 20; ++i) {
        const std::string temp = staged.File(dir.file("out" + std::to_string(i) + ".las"));
        EXPECT_FALSE(fs::exists(temp));
        temps.insert(temp);
        Write(temp.substr(0, temp.size() - 4) + ".ldx", "someone's index");
    }
    EXPECT_EQ(temps.size(), 20u);
    // Nothing was written as the output itself: the commit moves nothing and removes nothing.
    ASSERT_TRUE(staged.Commit());
    EXPECT_EQ(Names(dir.path()).size(), 20u);
}

TEST(StagedOutputs, AFolderMovesAllItsFilesOrNone)
{
    ombrio_test::TempDir dir;
    const std::string folder = dir.path().string() + "/";
    Write(dir.file("plot_0_0.las"), "old tile");
    {
        StagedOutputs staged;
        const std::string temp = staged.Folder(folder);
        ASSERT_FALSE(temp.empty());
        Write(temp + "plot_0_0.las", "half tile");
    }
    EXPECT_EQ(Names(dir.path()), std::set<std::string>{"plot_0_0.las"});
    EXPECT_EQ(Read(dir.file("plot_0_0.las")), "old tile");

    StagedOutputs staged;
    const std::string temp = staged.Folder(folder);
    Write(temp + "plot_0_0.las", "new tile");
    Write(temp + "plot_0_1.las", "new tile 2");
    EXPECT_EQ(staged.FinalOf(temp + "plot_0_1.las"), dir.file("plot_0_1.las"));
    ASSERT_TRUE(staged.Commit());
    EXPECT_EQ(Names(dir.path()), (std::set<std::string>{"plot_0_0.las", "plot_0_1.las"}));
    EXPECT_EQ(Read(dir.file("plot_0_0.las")), "new tile");
}

} // namespace
