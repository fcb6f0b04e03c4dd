// Memory for the triangulation and the per-point buffers of one filter run. Fresh pages cost more
// than the triangulation itself on large blocks, so memory comes in large chunks advised for
// transparent huge pages, handed out in order and released all at once when the run ends.
#pragma once

#include <sys/mman.h>

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <memory>
#include <new>
#include <vector>

namespace groundfilter {

class Arena {
public:
    Arena() = default;
    Arena(const Arena&) = delete;
    Arena& operator=(const Arena&) = delete;
    ~Arena()
    {
        for (const Chunk& c : chunks_) std::free(c.base);
    }

    void* Allocate(std::size_t bytes)
    {
        bytes = (bytes + 63) & ~std::size_t(63);
        if (chunks_.empty() || chunks_.back().size - chunks_.back().used < bytes) {
            const std::size_t size = std::max(kChunk, (bytes + kHuge - 1) / kHuge * kHuge);
            void* p = std::aligned_alloc(kHuge, size);
            if (!p) throw std::bad_alloc();
            madvise(p, size, MADV_HUGEPAGE);
            chunks_.push_back({static_cast<char*>(p), size, 0});
        }
        Chunk& c = chunks_.back();
        void* p = c.base + c.used;
        c.used += bytes;
        return p;
    }

    bool Owns(const void* p) const
    {
        const char* q = static_cast<const char*>(p);
        for (const Chunk& c : chunks_)
            if (q >= c.base && q < c.base + c.size) return true;
        return false;
    }

    // The arena of the run under way on this thread, or null.
    static Arena*& Current()
    {
        thread_local Arena* current = nullptr;
        return current;
    }

private:
    static constexpr std::size_t kHuge = std::size_t(2) << 20;
    static constexpr std::size_t kChunk = std::size_t(32) << 20;
    struct Chunk {
        char* base;
        std::size_t size;
        std::size_t used;
    };
    std::vector<Chunk> chunks_;
};

// Makes `arena` the current one for its lifetime. Declare it before anything that allocates
// from it, so that it ends last.
class ArenaScope {
public:
    ArenaScope() : previous_(Arena::Current()) { Arena::Current() = &arena_; }
    ~ArenaScope() { Arena::Current() = previous_; }
    ArenaScope(const ArenaScope&) = delete;
    ArenaScope& operator=(const ArenaScope&) = delete;

private:
    Arena arena_;
    Arena* previous_;
};

// Allocates from the current arena, or from the heap when there is none.
template <class T>
struct ArenaAllocator {
    using value_type = T;
    ArenaAllocator() = default;
    template <class U>
    ArenaAllocator(const ArenaAllocator<U>&) noexcept
    {
    }
    T* allocate(std::size_t n)
    {
        if (Arena* a = Arena::Current()) return static_cast<T*>(a->Allocate(n * sizeof(T)));
        return std::allocator<T>().allocate(n);
    }
    void deallocate(T* p, std::size_t n) noexcept
    {
        if (Arena* a = Arena::Current(); a && a->Owns(p)) return;
        std::allocator<T>().deallocate(p, n);
    }
    template <class U>
    bool operator==(const ArenaAllocator<U>&) const noexcept
    {
        return true;
    }
    template <class U>
    bool operator!=(const ArenaAllocator<U>&) const noexcept
    {
        return false;
    }
};

template <class T>
using ArenaVector = std::vector<T, ArenaAllocator<T>>;

} // namespace groundfilter
