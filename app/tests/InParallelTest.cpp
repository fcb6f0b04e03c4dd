// The shared parallel-for: every part runs once per call, also across many quick calls whose
// bodies differ (a worker late for one call must not run a part of the next).
#include "InParallel.h"

#include <gtest/gtest.h>

#include <atomic>
#include <vector>

namespace {

TEST(InParallel, EveryPartRunsOnceInEveryCall)
{
    for (int round = 0; round < 3000; ++round) {
        const unsigned parts = static_cast<unsigned>(round % 21);
        std::vector<std::atomic<int>> runs(parts);
        for (auto& r : runs) r = 0;
        std::atomic<int> wrongRound{0};
        const int expected = round;
        InParallel(parts, [&, expected](unsigned part) {
            if (expected != round) ++wrongRound;
            ++runs[part];
        });
        for (unsigned p = 0; p < parts; ++p) ASSERT_EQ(runs[p].load(), 1) << "round " << round << " part " << p;
        ASSERT_EQ(wrongRound.load(), 0);
    }
}

} // namespace
