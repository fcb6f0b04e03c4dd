#pragma once

#include <sys/mman.h>

#include <cstddef>
#include <cstdint>
#include <new>

// An allocator for the scene's large point buffers. A block of a megabyte or more is mapped on
// its own, aligned to 2 MB and advised to use huge pages, so filling it costs a few page
// faults instead of one per 4 KB page; smaller blocks come from operator new.
template <class T>
class HugePageAllocator {
public:
    using value_type = T;

    HugePageAllocator() = default;
    template <class U>
    HugePageAllocator(const HugePageAllocator<U>&) noexcept
    {
    }

    T* allocate(size_t n)
    {
        if (n > SIZE_MAX / sizeof(T) - kHuge * 2) throw std::bad_alloc();
        const size_t bytes = n * sizeof(T);
        if (bytes < kLarge) return static_cast<T*>(::operator new(bytes));
        void* mapped = ::mmap(nullptr, MappedBytes(bytes), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (mapped == MAP_FAILED) throw std::bad_alloc();
        // The block starts at the first 2 MB boundary; the slack before it is given back.
        const uintptr_t start = reinterpret_cast<uintptr_t>(mapped);
        const uintptr_t aligned = (start + kHuge - 1) & ~uintptr_t(kHuge - 1);
        if (aligned > start) ::munmap(mapped, aligned - start);
        const size_t kept = MappedBytes(bytes) - (aligned - start);
        const size_t used = RoundedBytes(bytes);
        if (kept > used) ::munmap(reinterpret_cast<void*>(aligned + used), kept - used);
        ::madvise(reinterpret_cast<void*>(aligned), used, MADV_HUGEPAGE);
        return reinterpret_cast<T*>(aligned);
    }

    void deallocate(T* p, size_t n) noexcept
    {
        const size_t bytes = n * sizeof(T);
        if (bytes < kLarge)
            ::operator delete(p);
        else
            ::munmap(p, RoundedBytes(bytes));
    }

    template <class U>
    bool operator==(const HugePageAllocator<U>&) const noexcept
    {
        return true;
    }
    template <class U>
    bool operator!=(const HugePageAllocator<U>&) const noexcept
    {
        return false;
    }

private:
    static constexpr size_t kHuge = size_t(2) << 20;
    static constexpr size_t kLarge = size_t(1) << 20;
    static size_t RoundedBytes(size_t bytes) { return (bytes + kHuge - 1) & ~(kHuge - 1); }
    static size_t MappedBytes(size_t bytes) { return RoundedBytes(bytes) + kHuge; }
};
