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

// The clip's inside test written plainly, edge after edge: strictly inside the polygon's
// box, and an odd number of ray crossings.
inline bool InsideByRayRules(const std::vector<std::vector<double>>& poly, double px, double py)
{
    double minX = poly[0][0], maxX = minX, minY = poly[0][1], maxY = minY;
    for (const auto& v : poly) {
        minX = std::min(minX, v[0]);
        maxX = std::max(maxX, v[0]);
        minY = std::min(minY, v[1]);
        maxY = std::max(maxY, v[1]);
    }
    if (!(minX < px && px < maxX && minY < py && py < maxY)) return false;
    int crossings = 0;
    const size_t n = poly.size();
    for (size_t i = 0; i < n; ++i) {
        const auto& a = poly[i];
        const auto& b = poly[(i + 1) % n];
        const auto& next = poly[(i + 2) % n];
        if (a[1] == b[1]) {
            crossings += py == a[1];
            continue;
        }
        if (!(px > std::min(a[0], b[0]))) continue;
        const double X = a[0] + (a[0] - b[0]) / (a[1] - b[1]) * (py - a[1]);
        if (!(std::min(a[0], b[0]) <= X && X <= std::max(a[0], b[0]) && X < px)) continue;
        if (std::min(a[1], b[1]) < py && py < std::max(a[1], b[1])) ++crossings;
        else if (py == b[1] && !((py > a[1] && py > next[1]) || (py < a[1] && py < next[1]))) ++crossings;
    }
    return crossings % 2 == 1;
}

} // namespace pointops_test
