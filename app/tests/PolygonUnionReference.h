// The polygon clip's keep rule over a union of shapes, written apart from the cut for checks
// against every point of large files: a point is kept when, for some shape, it lies strictly
// inside the bounding box of the shape's outer ring and a leftward ray from it crosses the
// shape's rings (outer and holes together) an odd number of times. An edge is crossed when
// exactly one of its ends lies above the point (half-open, so a vertex at the point's height
// counts once where the ring passes through it and never where it turns back; horizontal
// edges never count) and the crossing lies strictly left of the point. Also the shapefile
// fixtures: polygons with holes written with OGR and read back as stored.
#pragma once

#include <gtest/gtest.h>

#include <gdal_priv.h>
#include <ogrsf_frmts.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

namespace polygon_union {

struct Vertex {
    double x, y;
};
using Ring = std::vector<Vertex>;
// An outer ring followed by its holes.
using Shape = std::vector<Ring>;

// Three shapes laid out on a plan of 1000 x 1000, placed by `at`:
// A, a notch from above whose tip turns back at height 400, which its left and right sides
// pass through; a rectangular hole with horizontal edges at 250 and 330, a triangular one
// with a vertex at 400.
// B, overlapping A's right side at 400 (a vertex there too), with a hole partly inside A.
// C, sharing B's edge from its vertex at 400 up to (820, 700).
inline std::vector<Shape> OverlappingShapes(const std::function<Vertex(double, double)>& at)
{
    const Shape a = {
        {at(100, 150), at(480, 120), at(520, 400), at(470, 640), at(300, 520), at(250, 400), at(130, 700),
         at(60, 400)},
        {at(200, 250), at(380, 250), at(380, 330), at(200, 330)},
        {at(400, 320), at(470, 400), at(410, 470)},
    };
    const Shape b = {
        {at(450, 300), at(800, 260), at(760, 400), at(820, 700), at(430, 560)},
        {at(480, 380), at(600, 380), at(600, 450), at(480, 450)},
    };
    const Shape c = {{at(760, 400), at(950, 380), at(900, 800), at(820, 700)}};
    return {a, b, c};
}

// A polygon layer of one feature per shape.
inline void WriteShapes(const std::string& path, const std::vector<Shape>& shapes)
{
    GDALAllRegister();
    GDALDriver* driver = GetGDALDriverManager()->GetDriverByName("ESRI Shapefile");
    ASSERT_NE(driver, nullptr);
    GDALDataset* ds = driver->Create(path.c_str(), 0, 0, 0, GDT_Unknown, nullptr);
    ASSERT_NE(ds, nullptr);
    OGRLayer* layer = ds->CreateLayer("shapes", nullptr, wkbPolygon, nullptr);
    ASSERT_NE(layer, nullptr);
    for (const Shape& shape : shapes) {
        OGRFeature f(layer->GetLayerDefn());
        auto* poly = new OGRPolygon;
        for (const Ring& r : shape) {
            auto* ring = new OGRLinearRing;
            for (const Vertex& v : r) ring->addPoint(v.x, v.y);
            ring->closeRings();
            poly->addRingDirectly(ring);
        }
        f.SetGeometryDirectly(poly);
        ASSERT_EQ(layer->CreateFeature(&f), OGRERR_NONE);
    }
    GDALClose(ds);
}

// The shapes as the file stores them (the writer may turn a ring round), closing vertex included.
inline std::vector<Shape> ReadShapes(const std::string& path)
{
    std::vector<Shape> shapes;
    GDALDatasetUniquePtr ds(GDALDataset::Open(path.c_str(), GDAL_OF_VECTOR | GDAL_OF_READONLY));
    OGRLayer* layer = ds ? ds->GetLayer(0) : nullptr;
    EXPECT_NE(layer, nullptr) << path;
    if (!layer) return shapes;
    layer->ResetReading();
    for (OGRFeatureUniquePtr f(layer->GetNextFeature()); f; f.reset(layer->GetNextFeature())) {
        const OGRGeometry* g = f->GetGeometryRef();
        EXPECT_TRUE(g && wkbFlatten(g->getGeometryType()) == wkbPolygon);
        if (!g || wkbFlatten(g->getGeometryType()) != wkbPolygon) continue;
        const OGRPolygon* poly = g->toPolygon();
        Shape shape;
        auto add = [&shape](const OGRLinearRing* r) {
            Ring ring;
            for (int k = 0; k < r->getNumPoints(); ++k) ring.push_back({r->getX(k), r->getY(k)});
            shape.push_back(ring);
        };
        add(poly->getExteriorRing());
        for (int k = 0; k < poly->getNumInteriorRings(); ++k) add(poly->getInteriorRing(k));
        shapes.push_back(shape);
    }
    return shapes;
}

class UnionRule {
public:
    explicit UnionRule(const std::vector<Shape>& shapes)
    {
        for (const Shape& shape : shapes) {
            Piece p;
            const Ring& outer = shape.front();
            p.minX = p.maxX = outer[0].x;
            p.minY = p.maxY = outer[0].y;
            for (const Vertex& v : outer) {
                p.minX = std::min(p.minX, v.x), p.maxX = std::max(p.maxX, v.x);
                p.minY = std::min(p.minY, v.y), p.maxY = std::max(p.maxY, v.y);
            }
            for (const Ring& r : shape)
                for (size_t k = 0; k < r.size(); ++k) p.edges.push_back({r[k], r[(k + 1) % r.size()]});
            pieces_.push_back(p);
        }
    }

    // The shape that keeps (x, y), the first in layer order, or -1.
    int Keeper(double x, double y) const
    {
        for (size_t s = 0; s < pieces_.size(); ++s)
            if (Inside(pieces_[s], x, y)) return int(s);
        return -1;
    }
    // Whether shape s alone keeps (x, y).
    bool InShape(size_t s, double x, double y) const { return Inside(pieces_[s], x, y); }

private:
    struct Edge {
        Vertex a, b;
    };
    struct Piece {
        double minX, maxX, minY, maxY;
        std::vector<Edge> edges;
    };

    static bool Inside(const Piece& p, double x, double y)
    {
        if (!(p.minX < x && x < p.maxX && p.minY < y && y < p.maxY)) return false;
        bool odd = false;
        for (const Edge& e : p.edges) {
            const bool aAbove = e.a.y > y, bAbove = e.b.y > y;
            if (aAbove == bAbove) continue; // both above, or both at or below: horizontal ones too
            // The crossing's x, from the edge's first end as stored, so that a point on a
            // slanted edge falls the same way the cut's arithmetic puts it.
            const double xi = e.a.x + (e.a.x - e.b.x) / (e.a.y - e.b.y) * (y - e.a.y);
            if (xi < x) odd = !odd;
        }
        return odd;
    }

    std::vector<Piece> pieces_;
};

} // namespace polygon_union
