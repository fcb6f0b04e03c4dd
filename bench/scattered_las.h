// A large generated LAS file shared by the benchmarks of one program: points scattered
// uniformly over 1000 x 1000 m at (500000, 6000000), 100 to 130 m high, three returns a pulse.
#pragma once

#include <random>
#include <string>

#include "LasFileWriter.h"
#include "TestData.h"

namespace bench_las {

// A temporary folder that lasts as long as the program.
inline const ombrio_test::TempDir& Dir()
{
    static ombrio_test::TempDir dir;
    return dir;
}

// Writes `count` points to `name` in Dir(); `dress(point, index)` sets the fields the caller
// varies before each point is added.
template <class Dress>
std::string WriteScattered(const std::string& name, int count, unsigned seed, Dress dress)
{
    const std::string p = Dir().file(name);
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> u(0, 1000), h(0, 30);
    ombrio_test::LasFileWriter writer(p, ombrio_test::LasLayout().Offset(500000, 6000000));
    for (int i = 0; i < count; ++i) {
        OmbrioIO::PointCloud pt = ombrio_test::LasPoint(500000 + u(rng), 6000000 + u(rng), 100 + h(rng), 1,
                                                        uint16_t(1 + i % 3), 3);
        dress(pt, i);
        writer.Add(pt);
    }
    writer.Close();
    return p;
}

} // namespace bench_las
