// Helpers of the point operation tests: a recording progress, small LAS files made in code.
#pragma once

#include "CProcessBase.h"
#include "LASIO.h"

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace pointops_test {

// Counts calls and answers false from call number cancelAt on (0: never).
class RecordingProgress : public CProcessBase {
public:
    int steps = 0;
    int setPosCalls = 0;
    int stepNumCalls = 0;
    int lastStepNum = -1;
    int partCount = -1;
    int cancelAt = 0;

    void SetMessage(const char* text) override
    {
        if (text) Message = text;
    }
    bool SetPos(double fraction) override
    {
        Position = fraction;
        ++setPosCalls;
        return Answer();
    }
    bool StepIt() override
    {
        Position = NextStepPosition();
        ++steps;
        return Answer();
    }
    void SetPartCount(int count) override
    {
        PartCount = count;
        partCount = count;
    }
    void SetPartOffset(double offset) override { PartOffset = offset; }
    void SetStepNum(int n) override
    {
        CProcessBase::SetStepNum(n);
        ++stepNumCalls;
        lastStepNum = n;
    }

private:
    int calls_ = 0;
    bool Answer() { return cancelAt == 0 || ++calls_ < cancelAt; }
};

inline OmbrioIO::PointHeader MakeHeader(int format = 1, int minor = 2, double scale = 0.01, double offset = 0)
{
    OmbrioIO::PointHeader h;
    h.versionMajor = 1;
    h.versionMinor = static_cast<uint8_t>(minor);
    h.dataFormatId = static_cast<uint8_t>(format);
    h.systemId = "fixture";
    h.scaleX = h.scaleY = h.scaleZ = scale;
    h.offsetX = h.offsetY = h.offsetZ = offset;
    return h;
}

inline OmbrioIO::PointCloud Point(double x, double y, double z = 0, int ret = 1, int returns = 1, int cls = 1)
{
    OmbrioIO::PointCloud p;
    p.x = x;
    p.y = y;
    p.z = z;
    p.returnNumber = static_cast<uint16_t>(ret);
    p.numberOfReturns = static_cast<uint16_t>(returns);
    p.classification = static_cast<uint8_t>(cls);
    return p;
}

inline bool WriteLasFile(const std::string& path, const OmbrioIO::PointHeader& h,
                         const std::vector<OmbrioIO::PointCloud>& pts)
{
    OmbrioIO::CLASIO io;
    io.header = h;
    io.points = pts;
    return io.WriteLas(path);
}

// Header and every point of a LAS file; false when it cannot be read.
inline bool ReadLasFile(const std::string& path, OmbrioIO::PointHeader& h,
                        std::vector<OmbrioIO::PointCloud>& pts)
{
    OmbrioIO::CLASIO io;
    if (!io.LoadFile(path) || !io.ReadData(nullptr)) return false;
    h = io.header;
    pts = std::move(io.points);
    return true;
}

inline std::vector<char> FileBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<char>(std::istreambuf_iterator<char>(in), {});
}

// The clip's inside test written plainly, ring after ring and edge after edge: strictly
// inside the outer ring's box, and an odd number of leftward ray crossings over all rings,
// an edge crossing when exactly one of its ends lies above the point.
inline bool InsideByRayRules(const std::vector<std::vector<std::vector<double>>>& rings, double px, double py)
{
    const auto& poly = rings.front();
    double minX = poly[0][0], maxX = minX, minY = poly[0][1], maxY = minY;
    for (const auto& v : poly) {
        minX = std::min(minX, v[0]);
        maxX = std::max(maxX, v[0]);
        minY = std::min(minY, v[1]);
        maxY = std::max(maxY, v[1]);
    }
    if (!(minX < px && px < maxX && minY < py && py < maxY)) return false;
    int crossings = 0;
    for (const auto& ring : rings) {
        const size_t n = ring.size();
        for (size_t i = 0; i < n; ++i) {
            const auto& a = ring[i];
            const auto& b = ring[(i + 1) % n];
            if ((a[1] > py) == (b[1] > py)) continue;
            const double X = a[0] + (a[0] - b[0]) / (a[1] - b[1]) * (py - a[1]);
            if (X < px) ++crossings;
        }
    }
    return crossings % 2 == 1;
}

inline bool InsideByRayRules(const std::vector<std::vector<double>>& poly, double px, double py)
{
    return InsideByRayRules(std::vector<std::vector<std::vector<double>>>{poly}, px, py);
}

} // namespace pointops_test
