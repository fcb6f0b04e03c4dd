// What a test reads back from a file it let a tool write: the raw bytes, every point, and the
// independent LAS checker's verdict.
#pragma once

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "LASIO.h"
#include "TestData.h"

namespace ombrio_test {

inline std::string FileBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Every valid point of a LAS file in file order; empty when it cannot be read.
inline std::vector<OmbrioIO::PointCloud> ReadAllPoints(const std::string& path)
{
    OmbrioIO::CLASIO las;
    if (!las.LoadFile(path) || !las.ReadData(nullptr)) return {};
    return las.points;
}

// The output of shared/tools/lascheck.py on a file (it says PASS or FAIL); empty when the
// checker is not beside the sample data.
inline std::string LasCheck(const std::string& path)
{
    const std::filesystem::path checker = DataDir().parent_path() / "tools" / "lascheck.py";
    if (!std::filesystem::exists(checker)) return {};
    return RunCommand("python3 " + checker.string() + " " + path + " 2>&1");
}

} // namespace ombrio_test
