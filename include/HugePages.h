#pragma once
// Huge pages behind large blocks about to be filled: one page fault per 2 MB instead of one per
// 4 KB page, which is most of the cost of filling fresh memory.
#include <cstddef>
#include <cstdint>

#ifdef __linux__
#include <sys/mman.h>
#endif

namespace HugePages {

constexpr size_t kSize = size_t(2) << 20;

// Advises the whole 2 MB pages inside [data, data + bytes); harmless where unsupported.
inline void Advise(void* data, size_t bytes)
{
#ifdef __linux__
    const uintptr_t begin = (reinterpret_cast<uintptr_t>(data) + kSize - 1) & ~uintptr_t(kSize - 1);
    const uintptr_t end = (reinterpret_cast<uintptr_t>(data) + bytes) & ~uintptr_t(kSize - 1);
    if (end > begin) ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
#else
    (void)data;
    (void)bytes;
#endif
}

} // namespace HugePages
