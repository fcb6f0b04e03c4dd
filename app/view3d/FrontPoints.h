#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// Which points of a large layer a draw of one-pixel points would leave on screen. A software
// renderer spends most of a frame on each point it is handed; where several points fall in one
// pixel, only the one the depth test keeps can show, so only that one is handed over. The
// picture and the depth buffer come out the same as drawing them all.
struct FrontPointRule {
    float matrix[16];   // projection × model-view, column-major as OpenGL keeps it
    int viewport[4];    // x, y, width, height
    float depthNear = 0, depthFar = 1;
    bool depthTest = true;
    bool lessOrEqual = true; // GL_LEQUAL: of equal depths the later point shows; GL_LESS: the earlier
};

// Fills `visible` with the ids (ascending pixel order) of the points `xyz` (three floats each)
// that would be seen, at most one a pixel; `pixels` is scratch space kept between frames.
void FrontPoints(const float* xyz, size_t count, const FrontPointRule& rule, std::vector<uint32_t>& visible,
                 std::vector<uint64_t>& pixels);
