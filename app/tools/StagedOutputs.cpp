#include "StagedOutputs.h"

#include <algorithm>
#include <filesystem>
#include <random>
#include <system_error>

namespace fs = std::filesystem;

namespace {

// A file name split at its first dot: "plot.tif.aux.xml" -> "plot", ".tif.aux.xml".
std::pair<std::string, std::string> SplitName(const std::string& name)
{
    const size_t dot = name.find('.');
    if (dot == std::string::npos) return {name, {}};
    return {name.substr(0, dot), name.substr(dot)};
}

std::string RandomTag()
{
    static const char kChars[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    static std::mt19937 gen{std::random_device{}()};
    std::uniform_int_distribution<size_t> pick(0, sizeof(kChars) - 2);
    std::string tag(8, 'a');
    for (char& c : tag) c = kChars[pick(gen)];
    return tag;
}

// Whether `name` is `stem` itself or `stem` followed by a dot and anything.
bool OfStem(const std::string& name, const std::string& stem)
{
    return name.compare(0, stem.size(), stem) == 0 && (name.size() == stem.size() || name[stem.size()] == '.');
}

// Whether any entry of `dir` carries the stem.
bool StemTaken(const fs::path& dir, const std::string& stem)
{
    std::error_code ec;
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec))
        if (OfStem(it->path().filename().string(), stem)) return true;
    return false;
}

// The files of `dir` that carry the stem: the output and its side files.
std::vector<fs::path> FilesOfStem(const fs::path& dir, const std::string& stem)
{
    std::vector<fs::path> files;
    std::error_code ec;
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec))
        if (OfStem(it->path().filename().string(), stem) && it->is_regular_file(ec)) files.push_back(it->path());
    return files;
}

// Side files that an earlier output of this name may have left and that would not match a
// new one: they go when the new output does not bring its own. `ext` is all that follows the
// stem ("plot.v2.shp" -> ".v2.shp"); the writers' side files replace its last extension.
std::vector<std::string> SideSuffixes(const std::string& ext)
{
    const size_t last = ext.rfind('.');
    if (last == std::string::npos) return {};
    const std::string head = ext.substr(0, last), tail = ext.substr(last);
    if (tail == ".shp") return {head + ".shx", head + ".dbf", head + ".prj", head + ".cpg", head + ".qix"};
    if (tail == ".tif" || tail == ".tiff") return {ext + ".aux.xml", head + ".tfw"};
    if (tail == ".las") return {head + ".ldx"};
    return {};
}

} // namespace

std::string StagedOutputs::File(const std::string& finalPath)
{
    for (const auto& f : files_)
        if (f.first == finalPath) return f.second;
    const fs::path final(finalPath);
    const fs::path dir = final.parent_path();
    const auto [stem, ext] = SplitName(final.filename().string());
    std::string tempStem;
    do {
        tempStem = stem + "_part" + RandomTag();
    } while (StemTaken(dir.empty() ? fs::path(".") : dir, tempStem));
    const std::string temp = (dir / (tempStem + ext)).string();
    files_.emplace_back(finalPath, temp);
    return temp;
}

std::string StagedOutputs::Folder(const std::string& finalFolder)
{
    for (const auto& f : folders_)
        if (f.first == finalFolder) return f.second + '/';
    const fs::path dir(finalFolder);
    std::error_code ec;
    // A folder that cannot take a new one (read-only, gone) gives up after a few names.
    for (int attempt = 0; attempt < 16; ++attempt) {
        const fs::path temp = dir / ("tiles_part" + RandomTag());
        if (StemTaken(dir, temp.filename().string()) || !fs::create_directory(temp, ec)) continue;
        folders_.emplace_back(finalFolder, temp.string());
        return temp.string() + '/';
    }
    return {};
}

std::string StagedOutputs::FinalOf(const std::string& path) const
{
    for (const auto& f : files_)
        if (f.second == path) return f.first;
    const fs::path p(path);
    for (const auto& f : folders_)
        if (p.parent_path() == fs::path(f.second)) return (fs::path(f.first) / p.filename()).string();
    return path;
}

bool StagedOutputs::Commit(std::string* failed)
{
    std::error_code ec;
    bool ok = true;
    auto fail = [&](const std::string& what) {
        if (ok && failed) *failed = what;
        ok = false;
    };
    for (const auto& [finalPath, temp] : files_) {
        const fs::path final(finalPath), tempPath(temp);
        const fs::path dir = final.parent_path();
        const std::string finalStem = SplitName(final.filename().string()).first;
        const auto [tempStem, ext] = SplitName(tempPath.filename().string());
        // Nothing written: the run made no output here and what was there stays.
        if (!fs::is_regular_file(tempPath, ec)) continue;
        const std::vector<fs::path> moved = FilesOfStem(dir, tempStem);
        for (const std::string& side : SideSuffixes(ext)) {
            const bool brought = std::any_of(moved.begin(), moved.end(), [&](const fs::path& p) {
                return SplitName(p.filename().string()).second == side;
            });
            if (!brought) fs::remove(dir / (finalStem + side), ec);
        }
        // The output itself last, so that its side files are in place when it appears.
        for (const fs::path& p : moved) {
            if (p == tempPath) continue;
            fs::rename(p, dir / (finalStem + SplitName(p.filename().string()).second), ec);
        }
        fs::rename(tempPath, final, ec);
        if (ec) fail(finalPath);
    }
    for (const auto& [finalFolder, temp] : folders_) {
        const fs::path dir(finalFolder), tempDir(temp);
        std::vector<fs::path> tiles;
        for (fs::directory_iterator it(tempDir, ec), end; !ec && it != end; it.increment(ec)) tiles.push_back(it->path());
        for (const fs::path& p : tiles) {
            std::error_code moveError;
            fs::rename(p, dir / p.filename(), moveError);
            if (moveError) fail((dir / p.filename()).string());
        }
        fs::remove_all(tempDir, ec);
    }
    if (!ok) Discard();
    files_.clear();
    folders_.clear();
    return ok;
}

void StagedOutputs::Discard()
{
    std::error_code ec;
    for (const auto& f : files_) {
        const fs::path temp(f.second);
        const std::string stem = SplitName(temp.filename().string()).first;
        for (const fs::path& p : FilesOfStem(temp.parent_path(), stem)) fs::remove(p, ec);
    }
    for (const auto& f : folders_) fs::remove_all(fs::path(f.second), ec);
    files_.clear();
    folders_.clear();
}
