// The hold-out split when one of its arrays cannot be allocated: the exception reaches the
// caller and none of the arrays made before it stays behind. Array allocations of this
// executable (built apart from the other tests) go through a counter that can be told to fail
// the n-th one.
#include "RandomSplit.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <new>
#include <vector>

namespace {
int failAt = 0;    // 1-based array allocation to fail while armed; 0 when disarmed
int made = 0;      // array allocations while armed
int live = 0;      // array allocations made while armed and not yet released
} // namespace

void* operator new[](std::size_t size)
{
    if (failAt > 0 && ++made == failAt) throw std::bad_alloc();
    void* p = std::malloc(size ? size + sizeof(std::max_align_t) : sizeof(std::max_align_t));
    if (!p) throw std::bad_alloc();
    // The first word records whether the block counts.
    *static_cast<int*>(p) = failAt > 0 ? 1 : 0;
    if (failAt > 0) ++live;
    return static_cast<char*>(p) + sizeof(std::max_align_t);
}

void operator delete[](void* p) noexcept
{
    if (!p) return;
    void* block = static_cast<char*>(p) - sizeof(std::max_align_t);
    if (*static_cast<int*>(block) == 1) --live;
    std::free(block);
}

void operator delete[](void* p, std::size_t) noexcept { operator delete[](p); }

namespace {

TEST(RandomSplitAllocation, FailedAllocationLeavesNoArrayBehind)
{
    const int n = 6, m = 2, k = 2;
    std::vector<double> X(n * m, 1.0), y(n, 2.0);
    // The four arrays are made in turn; failing each of them must release the ones before.
    for (int fail = 1; fail <= 4; ++fail) {
        SCOPED_TRACE(fail);
        double *Xp = nullptr, *yp = nullptr, *Xr = nullptr, *yr = nullptr;
        made = 0;
        live = 0;
        failAt = fail;
        EXPECT_THROW(RandomSplitDataSet(X.data(), y.data(), n, m, k, Xp, yp, Xr, yr), std::bad_alloc);
        const int left = live;
        failAt = 0;
        EXPECT_EQ(left, 0) << "arrays leaked";
        EXPECT_EQ(Xp, nullptr);
    }
    // Without a failure the four arrays reach the caller.
    double *Xp = nullptr, *yp = nullptr, *Xr = nullptr, *yr = nullptr;
    RandomSplitDataSet(X.data(), y.data(), n, m, k, Xp, yp, Xr, yr);
    ASSERT_TRUE(Xp && yp && Xr && yr);
    EXPECT_EQ(yp[0], 2.0);
    delete[] Xp;
    delete[] yp;
    delete[] Xr;
    delete[] yr;
}

} // namespace
