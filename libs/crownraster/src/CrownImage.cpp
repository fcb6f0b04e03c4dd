/*
 * Turns a grid of heights into numbered crowns: heights are clamped, scaled to grey levels and
 * blurred, local maxima of the blurred grey become numbered seeds, and a watershed grows the seeds
 * into regions that are cleaned into labels and a mask. SegmentImage runs the other functions in
 * that order. Its height, grey, marker and label matrices are views of the vectors, so a filter
 * run on a matrix changes what the next step reads.
 */
#include "CrownImage.h"

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>

namespace crownraster {

namespace {

constexpr int kOffsets[8][2] = {{-1, -1}, {-1, 0}, {-1, 1}, {0, -1}, {0, 1}, {1, -1}, {1, 0}, {1, 1}};

// Grey level of a height, truncated toward zero; kept in double, since a level outside 0..255
// (10 m over a range of a few centimetres) need not fit an int.
double GreyOf(double v, double lo, double hi)
{
    return std::trunc((v - lo) * 255.0 / (hi - lo));
}

} // namespace

void ClampHeights(std::vector<float>& heights, float minHeight, float maxHeight)
{
    // NaN fails both comparisons, so it takes the isfinite test to catch it.
    for (float& v : heights)
        if (!std::isfinite(v) || v < minHeight || v > maxHeight) v = 0;
}

GreyImage ScaleToGrey(const std::vector<float>& heights, float minHeight, float maxHeight, double lo, double hi)
{
    GreyImage g;
    g.levels.assign(heights.size(), 0);
    // One height over the whole image: no scale, so every level stays 0 and nothing is a top.
    if (!(hi > lo)) return g;
    for (size_t i = 0; i < heights.size(); ++i) {
        const float v = heights[i];
        // A height exactly on a limit keeps level 0. Over 2..20, 5 m gives 3 * 255 / 18 = 42.5,
        // cut to 42.
        if (v > minHeight && v < maxHeight) g.levels[i] = uint8_t(int(std::clamp(GreyOf(v, lo, hi), 0.0, 255.0)));
    }
    // 10 m and 15 m can lie outside lo..hi: their levels saturate instead of wrapping.
    g.t10 = int(std::clamp(GreyOf(10.0, lo, hi), 0.0, 255.0));
    // Over 2..5, 10 m would be level 680 and becomes 255; no level exceeds that, so FindTops then
    // counts no ties.
    g.t15 = int(std::clamp(GreyOf(15.0, lo, hi), 0.0, 255.0));
    return g;
}

std::vector<int> FindTops(const std::vector<uint8_t>& grey, int width, int height, int t10)
{
    std::vector<int> seed(grey.size(), 0);
    std::vector<uint8_t> suppressed(grey.size(), 0);
    // Leaving out the outer cells keeps all eight neighbour reads inside the grid; an image under
    // 3 cells wide or high gets no tops.
    for (int r = 1; r <= height - 2; ++r) {
        for (int c = 1; c <= width - 2; ++c) {
            const size_t i = size_t(r) * width + c;
            if (suppressed[i]) continue;
            const int v = grey[i];
            int count = 0;
            int zeros = 0;
            for (const auto& o : kOffsets) {
                const int n = grey[size_t(r + o[0]) * width + (c + o[1])];
                // Counting ties above the 10 m level lets a flat top yield a seed: its first cell
                // in row order can reach 8 and then suppresses the cells around it.
                if (v > t10 ? n <= v : n < v) {
                    ++count;
                    if (n == 0) ++zeros;
                }
            }
            if (zeros > 4) continue;
            seed[i] = count;
            if (count != 8) continue;
            const bool border = r == 1 || r == height - 2 || c == 1 || c == width - 2;
            const int reach = border ? 1 : 2;
            for (int rr = std::max(0, r - reach); rr <= std::min(height - 1, r + reach); ++rr)
                for (int cc = std::max(0, c - reach); cc <= std::min(width - 1, c + reach); ++cc)
                    suppressed[size_t(rr) * width + cc] = 1;
        }
    }
    return seed;
}

SegmentStatus SegmentImage(std::vector<float>& heights, int width, int height, float minHeight,
                           float maxHeight, bool endWhenEmpty, const std::function<void(double)>& mark,
                           Crowns& crowns)
{
    const auto at = [&](double f) {
        if (mark) mark(f);
    };
    const size_t cells = size_t(width) * size_t(height);
    if (width < 1 || height < 1 || heights.size() != cells) return SegmentStatus::Failed;

    ClampHeights(heights, minHeight, maxHeight);
    at(0.05);

    double lo = 0, hi = 0;
    cv::minMaxLoc(cv::Mat(height, width, CV_32FC1, heights.data()), &lo, &hi);
    if (endWhenEmpty && hi < minHeight) return SegmentStatus::NoHeights;
    // Zeroed cells pull lo down to 0; raising it to minHeight spends the grey range on the heights
    // that count.
    lo = std::max(lo, double(minHeight));
    hi = std::min(hi, double(maxHeight));
    GreyImage grey = ScaleToGrey(heights, minHeight, maxHeight, lo, hi);
    at(0.1);

    cv::Mat greyMat(height, width, CV_8UC1, grey.levels.data());
    // Blurs grey.levels itself through the view, so FindTops sees smoothed levels, while t10 and
    // t15 keep the scale computed before.
    cv::GaussianBlur(greyMat, greyMat, cv::Size(3, 3), 0, 0, cv::BORDER_REPLICATE);
    at(0.15);
    cv::Mat colour;
    // The watershed takes an 8-bit three-channel image.
    cv::cvtColor(greyMat, colour, cv::COLOR_GRAY2BGR);

    const std::vector<int> seedValue = FindTops(grey.levels, width, height, grey.t10);
    at(0.2);
    std::vector<uint8_t> seed(cells, 0);
    for (size_t i = 0; i < cells; ++i) seed[i] = seedValue[i] == 8 && grey.levels[i] != 0;
    at(0.25);

    // Seeds numbered in row order; a seed above the 15 m level claims its free neighbours.
    std::vector<int> markers(cells, 0);
    int next = 1;
    for (int r = 0; r < height; ++r) {
        for (int c = 0; c < width; ++c) {
            const size_t i = size_t(r) * width + c;
            if (!seed[i] || markers[i] != 0) continue;
            markers[i] = next++;
            if (grey.levels[i] <= grey.t15) continue;
            for (const auto& o : kOffsets) {
                const int rr = r + o[0], cc = c + o[1];
                if (rr < 0 || rr >= height || cc < 0 || cc >= width) continue;
                int& m = markers[size_t(rr) * width + cc];
                // Where two seeds share a neighbour, the earlier one keeps it.
                if (m == 0) m = markers[i];
            }
        }
    }
    // Counted before the watershed and the opening below, so fewer numbers may remain in labels.
    crowns.seeds = next - 1;
    at(0.3);

    cv::Mat markerMat(height, width, CV_32SC1, markers.data());
    cv::watershed(colour, markerMat);
    at(0.4);

    // Boundaries (-1), unclaimed cells and cells without height belong to no crown.
    crowns.labels.assign(cells, -1.0f);
    for (size_t i = 0; i < cells; ++i)
        if (markers[i] > 0 && heights[i] > 0) crowns.labels[i] = float(markers[i]);
    at(0.5);

    cv::Mat labelMat(height, width, CV_32FC1, crowns.labels.data());
    const cv::Mat kernel = cv::getStructuringElement(cv::MORPH_ELLIPSE, cv::Size(3, 3), cv::Point(1, 1));
    // Erosion takes the minimum, so -1 wins over crown numbers and strips one cell wide vanish;
    // dilation then regrows what is left. Swapped, the pair would fill gaps instead.
    cv::erode(labelMat, labelMat, kernel, cv::Point(1, 1), 1, cv::BORDER_REPLICATE);
    cv::dilate(labelMat, labelMat, kernel, cv::Point(1, 1), 1, cv::BORDER_REPLICATE);
    at(0.6);
    at(0.65);

    crowns.mask.assign(cells, 0.0f);
    for (size_t i = 0; i < cells; ++i)
        if (crowns.labels[i] > 0 && heights[i] > 0) crowns.mask[i] = 1.0f;
    at(0.7);
    return SegmentStatus::Done;
}

} // namespace crownraster
