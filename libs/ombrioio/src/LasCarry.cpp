// Whether points of one file can be written under another file's header without losing any of
// their information.
#include "LASIO.h"

#include "LasFile.h"

#include <algorithm>
#include <cmath>

namespace OmbrioIO {

namespace {

using las::Load;

const std::vector<uint8_t>* ExtraBytesDescription(const PointHeader& h)
{
    for (const VariableLengthRecord& r : h.srs.records)
        if (r.userId == "LASF_Spec" && r.recordId == 4) return &r.data;
    return nullptr;
}

// Whether every value of one axis's grid (scale s, offset o) lies on the output's (so, oo).
bool GridWithin(double s, double o, double so, double oo)
{
    const double ratio = s / so, shift = (o - oo) / so;
    return ratio >= 1 - 1e-9 && std::abs(ratio - std::round(ratio)) < 1e-9 &&
           std::abs(shift - std::round(shift)) < 1e-6;
}

// Whether a stored value lies on the output's grid: within a thousandth of its step.
bool OnGrid(int32_t v, double s, double o, double so, double oo)
{
    const double q = (v * s + o - oo) / so;
    return std::abs(q - std::round(q)) < 1e-3;
}

// Whether values from lo to hi, stored on the output's axis (scale so, offset oo), leave the
// 32-bit range of its records.
bool BeyondRange(double lo, double hi, double so, double oo)
{
    const double a = std::round((lo - oo) / so), b = std::round((hi - oo) / so);
    const double low = std::min(a, b), high = std::max(a, b);
    return !(low >= -2147483648.0 && high <= 2147483647.0);
}

} // namespace

CarryLoss WhatWriteWouldLose(const PointHeader& output, const std::string& input)
{
    CarryLoss loss;
    std::shared_ptr<las::OpenFile> file = las::OpenLas(input);
    if (!file) return loss;
    const las::FileLayout& in = file->layout;
    const int from = in.format, to = las::WrittenFormat(output);

    // Fields the output's format lacks.
    const uint32_t extra = in.recordLength - las::kMinRecordLength[from];
    const uint32_t extraOut = las::WrittenRecordLength(output) - las::kMinRecordLength[to];
    const std::vector<uint8_t>* described = ExtraBytesDescription(in.header);
    const std::vector<uint8_t>* describedOut = ExtraBytesDescription(output);
    const bool sameDescription = described && describedOut ? *described == *describedOut : !described == !describedOut;
    if (las::RgbAt(from) && !las::RgbAt(to))
        loss.what = "RGB colours";
    else if (las::NirAt(from) && !las::NirAt(to))
        loss.what = "near-infrared values";
    else if (las::GpsTimeAt(from) && !las::GpsTimeAt(to))
        loss.what = "GPS times";
    else if (las::WavePacketAt(from) && !las::WavePacketAt(to))
        loss.what = "wave packets";
    else if (extra > 0 && (extra != extraOut || !sameDescription))
        loss.what = std::to_string(extra) + " extra bytes per record in another layout";
    if (!loss.what.empty()) return loss;

    const PointHeader& h = in.header;
    if (in.Readable() > 0) {
        const las::TrustedBox b = las::BoxOf(*file);
        loss.outOfRange = BeyondRange(b.minX, b.maxX, output.scaleX, output.offsetX) ||
                          BeyondRange(b.minY, b.maxY, output.scaleY, output.offsetY) ||
                          BeyondRange(h.minZ, h.maxZ, output.scaleZ, output.offsetZ);
    }
    const bool onGrid = GridWithin(h.scaleX, h.offsetX, output.scaleX, output.offsetX) &&
                        GridWithin(h.scaleY, h.offsetY, output.scaleY, output.offsetY) &&
                        GridWithin(h.scaleZ, h.offsetZ, output.scaleZ, output.offsetZ);
    const bool narrower = from >= 6 && to <= 5; // fewer bits of class, flags and returns
    if (onGrid && !narrower) return loss;

    // The values decide: every record is looked at.
    bool wideClass = false, overlap = false, channel = false, returns = false, wideAngle = false, angle = false,
         off = false;
    const bool ok = file->ForEachRun(0, in.Readable(), [&](const uint8_t* p, uint64_t count) {
        for (uint64_t k = 0; k < count; ++k, p += in.recordLength) {
            if (narrower) {
                wideClass = wideClass || p[16] > 31;
                overlap = overlap || (p[15] & 0x08);
                channel = channel || (p[15] & 0x30);
                returns = returns || (p[14] & 0x88);
                const int16_t a = Load<int16_t>(p + 18);
                wideAngle = wideAngle || std::abs(std::lround(a * 0.006)) > 90;
                angle = angle || std::lround(las::Decoder::AngleToRank(a) / 0.006) != a;
            }
            if (!onGrid && !off)
                off = !OnGrid(Load<int32_t>(p), h.scaleX, h.offsetX, output.scaleX, output.offsetX) ||
                      !OnGrid(Load<int32_t>(p + 4), h.scaleY, h.offsetY, output.scaleY, output.offsetY) ||
                      !OnGrid(Load<int32_t>(p + 8), h.scaleZ, h.offsetZ, output.scaleZ, output.offsetZ);
        }
    });
    if (!ok) return loss; // a read that fails here fails the run itself, with its own message
    if (wideClass) loss.what = "classes above 31";
    else if (overlap) loss.what = "points flagged as overlap";
    else if (channel) loss.what = "scanner channels";
    else if (returns) loss.what = "return numbers above 7";
    else if (wideAngle) loss.what = "scan angles beyond 90 degrees";
    else if (angle) loss.what = "scan angles finer than whole degrees";
    loss.offGrid = off;
    return loss;
}

} // namespace OmbrioIO
