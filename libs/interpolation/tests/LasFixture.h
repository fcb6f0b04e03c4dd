// The gridding tests' points, written by the shared test writer as LAS 1.2 point format 1.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "LasFileWriter.h"

namespace las_fixture {

// By default a single-return point of class 1, so a test sets just the fields it is about.
struct Point {
    double x = 0, y = 0, z = 0;
    uint8_t classification = 1;
    uint8_t returnNumber = 1;
    uint8_t numberOfReturns = 1;
};

class Writer {
public:
    // Coordinates are stored as whole steps of the scale from the offset: with offset 0 and scale
    // 0.01, x = 12.34 becomes 1234.
    Writer(const std::string& path, double offsetX, double offsetY, double scale = 0.01)
        : writer_(path, ombrio_test::LasLayout().Offset(offsetX, offsetY).Scale(scale))
    {
    }
    Writer(const std::string& path, const ombrio_test::LasLayout& layout) : writer_(path, layout) {}
    void Add(const Point& p)
    {
        writer_.Add(ombrio_test::LasPoint(p.x, p.y, p.z, p.classification, p.returnNumber, p.numberOfReturns));
    }
    void Close() { writer_.Close(); }

private:
    ombrio_test::LasFileWriter writer_;
};

// Writes a whole file in one call, closing it before returning so that a test can open it at once;
// an empty list still goes through Close.
inline void Write(const std::string& path, const std::vector<Point>& points, const ombrio_test::LasLayout& layout)
{
    Writer w(path, layout);
    for (const Point& p : points) w.Add(p);
    w.Close();
}

// Chosen when the third argument is a number or is left out.
inline void Write(const std::string& path, const std::vector<Point>& points, double offsetX = 0,
                  double offsetY = 0, double scale = 0.01)
{
    Writer w(path, offsetX, offsetY, scale);
    for (const Point& p : points) w.Add(p);
    w.Close();
}

} // namespace las_fixture
