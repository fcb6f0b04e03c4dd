// Segmentation of one image of canopy heights into labelled crowns.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

namespace crownraster {

// Heights outside [minHeight, maxHeight], and heights that are not numbers, become 0.
void ClampHeights(std::vector<float>& heights, float minHeight, float maxHeight);

struct GreyImage {
    std::vector<uint8_t> levels;
    int t10 = 0; // grey levels of 10 m and 15 m, clamped to 0..255
    int t15 = 0;
};

// Heights strictly between the limits scaled over lo..hi to 0..255; all 0 when hi <= lo.
GreyImage ScaleToGrey(const std::vector<float>& heights, float minHeight, float maxHeight, double lo, double hi);

// Seed value of every cell: for each cell inside the one-cell border not suppressed by an
// earlier top, the number of its 8 neighbours it dominates (at or below it above the 10 m level,
// strictly below it otherwise); 0 with more than 4 dominated neighbours of grey 0. A count of
// 8 is a top and suppresses the 5 x 5 cells around it (3 x 3 next to the border).
std::vector<int> FindTops(const std::vector<uint8_t>& grey, int width, int height, int t10);

enum class SegmentStatus { Done, NoHeights, Failed };

struct Crowns {
    std::vector<float> labels; // crown number, -1 outside any crown
    std::vector<float> mask;   // 1 inside a crown, else 0
    int seeds = 0;
};

// Segments width x height heights (row by row, clamped in place). With `endWhenEmpty`, an image
// whose highest height is below minHeight ends with NoHeights. `mark` (may be empty) receives the
// fraction done at fixed points.
SegmentStatus SegmentImage(std::vector<float>& heights, int width, int height, float minHeight,
                           float maxHeight, bool endWhenEmpty, const std::function<void(double)>& mark,
                           Crowns& crowns);

} // namespace crownraster
