// Exact sign of the 2-D orientation determinant: a fast floating-point evaluation with a
// forward error bound, and an exact expansion sum where the bound cannot decide.
#pragma once

namespace pointops {

// +1 when c lies left of the directed line a -> b (counter-clockwise), -1 right, 0 on it.
int Orient2dSign(double ax, double ay, double bx, double by, double cx, double cy);

} // namespace pointops
