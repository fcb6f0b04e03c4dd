// Path comparisons that keep an output from overwriting an input.
#pragma once

#include <filesystem>
#include <string>

namespace pointops {

// True when both paths name one file: the same existing file (links included), or the same
// path once made absolute and normal when one of them does not exist yet.
inline bool SameFile(const std::string& a, const std::string& b)
{
    namespace fs = std::filesystem;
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

} // namespace pointops
