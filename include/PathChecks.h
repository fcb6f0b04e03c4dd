#pragma once
// Whether two paths name one file, so that no output of a run can replace one of its inputs.
#include <filesystem>
#include <string>
#include <system_error>

namespace PathChecks {

// True when both paths name the same existing file, or the same place once made absolute and
// normal (for a file not created yet). Empty paths name nothing.
inline bool SameFile(const std::string& a, const std::string& b)
{
    if (a.empty() || b.empty()) return false;
    std::error_code ec;
    if (std::filesystem::equivalent(a, b, ec)) return true;
    std::error_code ea, eb;
    const std::filesystem::path pa = std::filesystem::absolute(a, ea).lexically_normal();
    const std::filesystem::path pb = std::filesystem::absolute(b, eb).lexically_normal();
    return !ea && !eb && pa == pb;
}

} // namespace PathChecks
