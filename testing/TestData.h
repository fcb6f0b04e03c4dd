// Helpers shared by the tests: the sample-data folder, temporary folders.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <system_error>

namespace ombrio_test {

namespace fs = std::filesystem;

// Folder of the real sample files (../shared/data beside the checkout); OMBRIO_DATA_DIR in
// the environment overrides the build-time path.
inline fs::path DataDir()
{
    if (const char* env = std::getenv("OMBRIO_DATA_DIR"); env && *env) return fs::path(env);
    return fs::path(OMBRIO_DATA_DIR);
}

// Full path of a sample file, or empty when it is not there.
inline std::string DataFile(const std::string& relative)
{
    fs::path p = DataDir() / relative;
    std::error_code ec;
    return fs::exists(p, ec) ? p.string() : std::string();
}

// A fresh folder under the system temp folder, removed with its contents on destruction.
class TempDir {
public:
    TempDir()
    {
        std::random_device rd;
        std::error_code ec;
        for (int attempt = 0; attempt < 100; ++attempt) {
            fs::path p = fs::temp_directory_path() / ("ombrio-test-" + std::to_string(rd()));
            if (fs::create_directory(p, ec)) { path_ = p; return; }
        }
        throw std::runtime_error("cannot create a temporary folder");
    }
    ~TempDir()
    {
        std::error_code ec;
        // Restore write bits first: tests may make folders read-only.
        for (auto it = fs::recursive_directory_iterator(path_, ec); !ec && it != fs::recursive_directory_iterator(); it.increment(ec))
            fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
        fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ec);
        fs::remove_all(path_, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const fs::path& path() const { return path_; }
    std::string file(const std::string& name) const { return (path_ / name).string(); }

    // Copies a sample file into this folder, so a tool may write beside it.
    std::string copy(const std::string& source, const std::string& name = {}) const
    {
        fs::path target = path_ / (name.empty() ? fs::path(source).filename() : fs::path(name));
        fs::copy_file(source, target, fs::copy_options::overwrite_existing);
        fs::permissions(target, fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::add);
        return target.string();
    }

private:
    fs::path path_;
};

// Standard output of a shell command (a peer tool such as gdalinfo); empty when it cannot run.
inline std::string RunCommand(const std::string& command)
{
    std::string out;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[4096];
        size_t n;
        while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
        pclose(pipe);
    }
    return out;
}

// The text without blanks and line breaks, for searching JSON output.
inline std::string Compact(const std::string& text)
{
    std::string out;
    for (char c : text)
        if (c != ' ' && c != '\n' && c != '\r' && c != '\t') out += c;
    return out;
}

} // namespace ombrio_test

// Skips the current test, with a clear line, when a sample file is absent; else sets var.
#define OMBRIO_SAMPLE_OR_SKIP(var, relative)                                                  \
    const std::string var = ::ombrio_test::DataFile(relative);                                \
    if (var.empty()) GTEST_SKIP() << "sample data absent, skipped: " << (::ombrio_test::DataDir() / (relative)).string()
