#pragma once
// Whether two paths name one file, so that no output of a run can replace one of its inputs.
#include <filesystem>
#include <string>
#include <system_error>

namespace PathChecks {

// True when both paths name one file: the same existing file (links included), or the same
// path once made absolute and resolved when one of them does not exist yet. Empty paths name
// nothing.
inline bool SameFile(const std::string& a, const std::string& b)
{
    namespace fs = std::filesystem;
    if (a.empty() || b.empty()) return false;
    std::error_code ec;
    if (fs::exists(a, ec) && fs::exists(b, ec)) {
        const bool same = fs::equivalent(a, b, ec);
        if (!ec) return same;
    }
    const fs::path ca = fs::weakly_canonical(fs::absolute(a, ec), ec);
    if (ec) return a == b;
    const fs::path cb = fs::weakly_canonical(fs::absolute(b, ec), ec);
    if (ec) return a == b;
    return ca == cb;
}

} // namespace PathChecks
