// A main window whose project holds files in a temporary folder: copies of the real samples, so
// that nothing a tool writes lands beside the shared originals, or LAS files generated here.
#pragma once

#include <gtest/gtest.h>

#include <QString>

#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "LasFileWriter.h"
#include "MainWindow.h"
#include "TestData.h"

inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

namespace ombrio_test {

inline QString Q(const std::string& s) { return QString::fromStdString(s); }

class ProjectFixture : public ::testing::Test {
protected:
    // Copies a sample into the temporary folder and adds the copy to the project.
    std::string Copy(const std::string& relative)
    {
        const std::string p = dir.copy(DataFile(relative));
        window.AddFiles({Q(p)});
        return p;
    }
    // Writes the points as a LAS file at `name` under the temporary folder, its folders made.
    std::string Make(const std::string& name, const std::vector<OmbrioIO::PointCloud>& pts,
                     const LasLayout& layout = {}, bool addToProject = true)
    {
        const std::string p = dir.file(name);
        std::filesystem::create_directories(std::filesystem::path(p).parent_path());
        EXPECT_TRUE(WriteLasFile(p, pts, layout));
        if (addToProject) window.AddFiles({Q(p)});
        return p;
    }
    QString Path(const std::string& name) const { return Q(dir.file(name)); }
    QString Folder() const { return Q(dir.path().string()) + "/"; }

    TempDir dir;
    MainWindow window{nullptr, {"Ombrio"}};
};

} // namespace ombrio_test

// Skips the current test, with a clear line, when the sample it needs is absent.
#define OMBRIO_REQUIRE_SAMPLE(relative)                                                            \
    if (::ombrio_test::DataFile(relative).empty())                                                 \
        GTEST_SKIP() << "sample data not found at " << ::ombrio_test::DataDir() << " (../shared/data)"
