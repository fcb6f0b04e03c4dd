#pragma once
// Huge pages behind large blocks about to be filled: one page fault per 2 MB instead of one per
// 4 KB page, which is most of the cost of filling fresh memory.
#include <cstddef>
#include <cstdint>

#ifdef __linux__
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace HugePages {

constexpr size_t kSize = size_t(2) << 20;

// The whole pages of `page` bytes (a power of two) inside [data, data + bytes); none when
// begin == end.
struct Inner {
    uintptr_t begin, end;
    Inner(const void* data, size_t bytes, size_t page)
        : begin((reinterpret_cast<uintptr_t>(data) + page - 1) & ~uintptr_t(page - 1)),
          end((reinterpret_cast<uintptr_t>(data) + bytes) & ~uintptr_t(page - 1))
    {
    }
    bool Any() const { return end > begin; }
    void* Data() const { return reinterpret_cast<void*>(begin); }
    size_t Bytes() const { return end - begin; }
};

// Advises the whole 2 MB pages inside [data, data + bytes); harmless where unsupported.
inline void Advise(void* data, size_t bytes)
{
#ifdef __linux__
    const Inner in(data, bytes, kSize);
    if (in.Any()) ::madvise(in.Data(), in.Bytes(), MADV_HUGEPAGE);
#else
    (void)data;
    (void)bytes;
#endif
}

// Advises huge pages and maps in fresh memory about to be filled, in one call where the system
// can: a fault for each small page would cost more than filling it.
inline void Populate(void* data, size_t bytes)
{
    Advise(data, bytes);
#if defined(__linux__) && defined(MADV_POPULATE_WRITE)
    const Inner in(data, bytes, static_cast<size_t>(::sysconf(_SC_PAGESIZE)));
    if (in.Any()) ::madvise(in.Data(), in.Bytes(), MADV_POPULATE_WRITE);
#endif
}

// Gives the whole 2 MB pages inside [data, data + bytes) back to the system: memory read no
// more whose neighbours still are.
inline void Discard(void* data, size_t bytes)
{
#ifdef __linux__
    const Inner in(data, bytes, kSize);
    if (in.Any()) ::madvise(in.Data(), in.Bytes(), MADV_DONTNEED);
#else
    (void)data;
    (void)bytes;
#endif
}

} // namespace HugePages
