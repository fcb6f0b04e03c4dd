// Choosing the points a frame shows, checked on small hand-placed clouds.
#include "FrontPoints.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

// Identity matrix: clip coordinates are the points themselves (w = 1).
FrontPointRule Plain(int w = 4, int h = 4)
{
    FrontPointRule rule;
    std::fill(std::begin(rule.matrix), std::end(rule.matrix), 0.0f);
    for (int i = 0; i < 4; ++i) rule.matrix[i * 5] = 1;
    rule.viewport[0] = rule.viewport[1] = 0;
    rule.viewport[2] = w;
    rule.viewport[3] = h;
    return rule;
}

std::vector<uint32_t> Visible(const std::vector<float>& xyz, const FrontPointRule& rule)
{
    std::vector<uint32_t> ids;
    std::vector<uint64_t> scratch;
    FrontPoints(xyz.data(), xyz.size() / 3, rule, ids, scratch);
    std::sort(ids.begin(), ids.end());
    return ids;
}

TEST(FrontPoints, OnePointAPixelByTheDepthRule)
{
    // Points 0-2 share the pixel of (-0.6, -0.6); point 3 is alone in another.
    const std::vector<float> cloud = {-0.6f, -0.6f, 0.5f, -0.6f, -0.6f, -0.2f, -0.6f, -0.6f, -0.2f, 0.6f, 0.6f, 0.9f};
    struct Case {
        const char* name;
        bool depthTest, lessOrEqual;
        std::vector<uint32_t> expected;
    };
    const Case cases[] = {
        {"nearest, later of equal depths", true, true, {2, 3}},
        {"nearest, earlier of equal depths", true, false, {1, 3}},
        {"no depth test: the last drawn", false, true, {2, 3}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FrontPointRule rule = Plain();
        rule.depthTest = c.depthTest;
        rule.lessOrEqual = c.lessOrEqual;
        EXPECT_EQ(Visible(cloud, rule), c.expected);
    }
}

TEST(FrontPoints, PointsOutsideTheViewVolumeOrViewportAreLeftOut)
{
    const std::vector<float> cloud = {
        0.1f, 0.1f, 0.0f,  // inside
        1.5f, 0.0f, 0.0f,  // right of the volume
        0.0f, 0.0f, -1.5f, // in front of the near plane
        0.0f, -2.0f, 0.0f, // below
    };
    EXPECT_EQ(Visible(cloud, Plain()), (std::vector<uint32_t>{0}));

    FrontPointRule behind = Plain();
    behind.matrix[15] = -1; // w < 0: behind the eye
    EXPECT_TRUE(Visible(cloud, behind).empty());

    FrontPointRule none = Plain(0, 4);
    EXPECT_TRUE(Visible(cloud, none).empty());
}

TEST(FrontPoints, ViewportOffsetAndManyPointsAcrossThreads)
{
    // A 100 x 100 viewport placed at (30, 40); 300,000 points, three in each pixel centre
    // area, the middle one nearest: exactly one a pixel survives, the nearest.
    FrontPointRule rule = Plain(100, 100);
    rule.viewport[0] = 30;
    rule.viewport[1] = 40;
    std::vector<float> cloud;
    for (int layer = 0; layer < 3; ++layer)
        for (int j = 0; j < 100; ++j)
            for (int i = 0; i < 100; ++i)
                for (int repeat = 0; repeat < 10; ++repeat) {
                    cloud.push_back((i + 0.5f) / 50.0f - 1.0f);
                    cloud.push_back((j + 0.5f) / 50.0f - 1.0f);
                    cloud.push_back(layer == 1 ? -0.5f + repeat * 0.01f : 0.5f);
                }
    const std::vector<uint32_t> ids = Visible(cloud, rule);
    ASSERT_EQ(ids.size(), 100u * 100u);
    for (uint32_t id : ids) EXPECT_EQ(id % 10, 0u) << id; // the nearest of each ten repeats
    EXPECT_EQ(ids.front(), 100u * 100u * 10u);            // all from the middle layer
    EXPECT_EQ(ids.back(), 2u * 100u * 100u * 10u - 10u);
}

} // namespace
