// The large-buffer allocator: aligned mapped blocks for large sizes, ordinary ones for small.
#include "HugePageAllocator.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <numeric>
#include <vector>

namespace {

TEST(HugePageAllocator, BlocksOfEverySizeHoldTheirContentsThroughGrowth)
{
    // 262143 values take 1048572 bytes, just under 1 MiB, and 262144 reach it exactly, so both
    // sides of the alignment threshold are covered.
    for (size_t count : {size_t(1), size_t(1000), size_t(262143), size_t(262144), size_t(3000001)}) {
        SCOPED_TRACE(count);
        std::vector<uint32_t, HugePageAllocator<uint32_t>> values(count);
        std::iota(values.begin(), values.end(), 7u);
        if (count * sizeof(uint32_t) >= (size_t(1) << 20)) {
            EXPECT_EQ(reinterpret_cast<uintptr_t>(values.data()) % (size_t(2) << 20), 0u);
        }
        // Growing 262143 values gives 524287, which moves the contents from a small block into a
        // large one.
        values.resize(count * 2 + 1, 1u); // moves into a larger block
        for (size_t i = 0; i < count; ++i) ASSERT_EQ(values[i], i + 7) << i;
        EXPECT_EQ(values.back(), 1u);
        std::vector<uint32_t, HugePageAllocator<uint32_t>> copy = values;
        EXPECT_EQ(copy, values);
    }
}

TEST(HugePageAllocator, ImpossibleSizeThrows)
{
    HugePageAllocator<uint64_t> allocator;
    // (2^62 - 1) values of 8 bytes overflow a 64-bit size, so the count must be refused before it
    // is multiplied.
    EXPECT_THROW((void)allocator.allocate(SIZE_MAX / 4), std::bad_alloc);
}

} // namespace
