// Test helper: a TIN of a file's reference ground points, to measure how far above the ground a
// point lies.
#pragma once

#include <CGAL/Delaunay_triangulation_2.h>
#include <CGAL/Exact_predicates_inexact_constructions_kernel.h>
#include <CGAL/Triangulation_vertex_base_with_info_2.h>

#include <cmath>
#include <limits>
#include <utility>
#include <vector>

namespace groundfilter_test {

class ReferenceTin {
public:
    // Triangulates the (x, y, z) of the given points; x and y relative to (ox, oy).
    ReferenceTin(const std::vector<std::pair<double, double>>& xy, const std::vector<double>& z, double ox, double oy)
        : ox_(ox), oy_(oy)
    {
        std::vector<std::pair<Point, double>> v;
        v.reserve(xy.size());
        for (size_t i = 0; i < xy.size(); ++i) v.push_back({Point(xy[i].first - ox, xy[i].second - oy), z[i]});
        dt_.insert(v.begin(), v.end());
    }

    // The TIN's height at (x, y); NaN outside its hull.
    double HeightAt(double x, double y) const
    {
        const Point p(x - ox_, y - oy_);
        const auto f = dt_.locate(p, hint_);
        if (f == Dt::Face_handle() || dt_.is_infinite(f)) return std::numeric_limits<double>::quiet_NaN();
        hint_ = f;
        double px[3], py[3], pz[3];
        for (int k = 0; k < 3; ++k) {
            px[k] = f->vertex(k)->point().x();
            py[k] = f->vertex(k)->point().y();
            pz[k] = f->vertex(k)->info();
        }
        const double det = (py[1] - py[2]) * (px[0] - px[2]) + (px[2] - px[1]) * (py[0] - py[2]);
        if (det == 0) return pz[0];
        const double a = ((py[1] - py[2]) * (p.x() - px[2]) + (px[2] - px[1]) * (p.y() - py[2])) / det;
        const double b = ((py[2] - py[0]) * (p.x() - px[2]) + (px[0] - px[2]) * (p.y() - py[2])) / det;
        return a * pz[0] + b * pz[1] + (1 - a - b) * pz[2];
    }

private:
    using K = CGAL::Exact_predicates_inexact_constructions_kernel;
    using Vb = CGAL::Triangulation_vertex_base_with_info_2<double, K>;
    using Tds = CGAL::Triangulation_data_structure_2<Vb>;
    using Dt = CGAL::Delaunay_triangulation_2<K, Tds>;
    using Point = K::Point_2;
    Dt dt_;
    double ox_, oy_;
    mutable Dt::Face_handle hint_;
};

} // namespace groundfilter_test
