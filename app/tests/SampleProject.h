// A main window whose project holds copies of the real samples, made in a temporary folder so
// that nothing a tool writes lands beside the shared originals.
#pragma once

#include <gtest/gtest.h>

#include <QString>

#include <ostream>
#include <string>

#include "MainWindow.h"
#include "TestData.h"

inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

namespace ombrio_test {

inline QString Q(const std::string& s) { return QString::fromStdString(s); }

class SampleProject : public ::testing::Test {
protected:
    // Copies a sample into the temporary folder and adds the copy to the project.
    std::string Copy(const std::string& relative)
    {
        const std::string p = dir.copy(DataFile(relative));
        window.AddFiles({Q(p)});
        return p;
    }
    QString Folder() const { return Q(dir.path().string()) + "/"; }

    TempDir dir;
    MainWindow window{nullptr, {"Ombrio"}};
};

} // namespace ombrio_test

// Skips the current test, with a clear line, when the sample it needs is absent.
#define OMBRIO_REQUIRE_SAMPLE(relative)                                                            \
    if (::ombrio_test::DataFile(relative).empty())                                                 \
        GTEST_SKIP() << "sample data not found at " << ::ombrio_test::DataDir() << " (../shared/data)"
