// Test helper: a generated scene of terrain, boxes (buildings) and trees with known ground.
#pragma once

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "PointRecords.h"

namespace groundfilter_test {

struct Scene {
    std::vector<OmbrioIO::PointCloud> points;
    std::vector<char> isGround; // truth per point
    double minX = 0, maxX = 0, minY = 0, maxY = 0;
};

// A square of `size` metres at (x0, y0) sampled every `spacing` metres: terrain z = base + slope * x
// (slope in metres per metre), buildings of 10-20 m and 5-12 m high, and trees of 6-15 m whose crowns
// hide part of the ground below them. Every point gets distinct non-class fields.
inline Scene MakeScene(double x0, double y0, double size, double spacing, double slope, unsigned seed)
{
    Scene s;
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> u(0, 1);
    const double base = 100;
    auto terrain = [&](double x, double y) { return base + slope * x + 0.3 * std::sin(x / 15) * std::cos(y / 20); };

    struct Box { double x, y, w, h, height; };
    struct Tree { double x, y, r, height; };
    std::vector<Box> boxes;
    std::vector<Tree> trees;
    for (double bx = 25; bx + 20 < size; bx += 45)
        for (double by = 25; by + 20 < size; by += 55)
            boxes.push_back({bx, by, 10 + 10 * u(rng), 10 + 10 * u(rng), 5 + 7 * u(rng)});
    for (int k = 0; k < static_cast<int>(size * size / 900); ++k)
        trees.push_back({size * u(rng), size * u(rng), 2 + 2 * u(rng), 6 + 9 * u(rng)});

    // Objects by 20 m bucket, so large scenes generate quickly.
    const int buckets = static_cast<int>(size / 20) + 1;
    std::vector<std::vector<int>> boxAt(buckets * buckets), treeAt(buckets * buckets);
    auto spread = [&](std::vector<std::vector<int>>& at, int id, double x0b, double y0b, double x1b, double y1b) {
        const int c0 = std::max(0, static_cast<int>(x0b / 20)), c1 = std::min(buckets - 1, static_cast<int>(x1b / 20));
        const int r0 = std::max(0, static_cast<int>(y0b / 20)), r1 = std::min(buckets - 1, static_cast<int>(y1b / 20));
        for (int r = r0; r <= r1; ++r)
            for (int c = c0; c <= c1; ++c) at[r * buckets + c].push_back(id);
    };
    for (int k = 0; k < static_cast<int>(boxes.size()); ++k)
        spread(boxAt, k, boxes[k].x, boxes[k].y, boxes[k].x + boxes[k].w, boxes[k].y + boxes[k].h);
    for (int k = 0; k < static_cast<int>(trees.size()); ++k)
        spread(treeAt, k, trees[k].x - trees[k].r, trees[k].y - trees[k].r, trees[k].x + trees[k].r, trees[k].y + trees[k].r);

    auto add = [&](double x, double y, double z, bool ground) {
        OmbrioIO::PointCloud p;
        const int i = static_cast<int>(s.points.size());
        p.x = x0 + x;
        p.y = y0 + y;
        p.z = z;
        p.gpsTime = 1000.0 + i;
        p.intensity = static_cast<uint16_t>(i % 60000);
        // Ground echoes are the last of their pulse; object echoes vary.
        p.numberOfReturns = 3;
        p.returnNumber = ground ? 3 : 1 + i % 3;
        p.userData = static_cast<uint8_t>(i % 251);
        p.pointSourceId = static_cast<uint16_t>(i % 7);
        p.scanAngleRank = static_cast<int8_t>(i % 30 - 15);
        p.red = 1;
        p.classification = ground ? 1 : 2; // wrong on purpose: the filter must set them
        s.points.push_back(p);
        s.isGround.push_back(ground);
    };
    for (double x = 0; x < size; x += spacing) {
        for (double y = 0; y < size; y += spacing) {
            const double jx = x + spacing * 0.4 * u(rng), jy = y + spacing * 0.4 * u(rng);
            const double gz = terrain(jx, jy);
            bool hit = false;
            const int bucket = std::min(buckets - 1, static_cast<int>(jy / 20)) * buckets + std::min(buckets - 1, static_cast<int>(jx / 20));
            for (const int k : boxAt[bucket]) {
                const Box& b = boxes[k];
                if (jx >= b.x && jx <= b.x + b.w && jy >= b.y && jy <= b.y + b.h) {
                    // Roof, and walls' lower parts at the edges.
                    add(jx, jy, terrain(b.x, b.y) + b.height + 0.05 * u(rng), false);
                    hit = true;
                    break;
                }
            }
            if (hit) continue;
            for (const int k : treeAt[bucket]) {
                const Tree& t = trees[k];
                const double r = std::hypot(jx - t.x, jy - t.y);
                if (r < t.r) {
                    const double crown = t.height * (1 - 0.4 * r / t.r) * (0.8 + 0.2 * u(rng));
                    add(jx, jy, gz + crown, false);
                    hit = u(rng) < 0.7; // some pulses reach the ground through the crown
                    break;
                }
            }
            if (!hit) add(jx, jy, gz + 0.05 * (u(rng) - 0.5), true);
        }
    }
    s.minX = x0;
    s.maxX = x0 + size;
    s.minY = y0;
    s.maxY = y0 + size;
    return s;
}

} // namespace groundfilter_test
