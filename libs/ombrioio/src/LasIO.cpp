// CLASIO: header load and point reads.
#include "LASIO.h"

#include "CProcessBase.h"
#include "LasFile.h"

#include <algorithm>
#include <iostream>

namespace OmbrioIO {

using las::Decoder;
using las::DispatchFormat;
using las::OpenFile;

CLASIO::CLASIO() = default;
CLASIO::CLASIO(const CLASIO& other) = default;
CLASIO& CLASIO::operator=(const CLASIO& other) = default;
CLASIO::~CLASIO() = default;

bool CLASIO::LoadFile(std::string newPath)
{
    std::shared_ptr<OpenFile> f = las::OpenLas(newPath);
    if (!f) return false;
    header = f->layout.header;
    path = std::move(newPath);
    return true;
}

bool CLASIO::ReadData(CProcessBase* progress)
{
    if (path.empty()) return false;
    std::shared_ptr<OpenFile> f = las::OpenLas(path);
    if (!f) return false;
    if (progress) progress->SetStepNum(static_cast<int>(header.pointRecordsCount));
    const uint64_t n = f->layout.Readable();
    try {
        points.reserve(points.size() + n);
    } catch (const std::exception& e) {
        std::cout << "LAS reader exception: " << e.what() << std::endl;
        return false;
    }
    const Decoder dec(f->layout);
    const int format = f->layout.format;
    DispatchFormat(format, [&](auto F) {
        const uint8_t* rec = f->Record(0);
        const uint32_t stride = f->layout.recordLength;
        PointCloud c;
        for (uint64_t i = 0; i < n; ++i, rec += stride) {
            dec.DecodeAs<decltype(F)::value>(rec, c);
            if (las::IsValid(c, format)) points.push_back(c);
            if (progress) progress->StepIt();
        }
    });
    if (n < f->layout.pointCount) {
        std::cout << "LAS reader exception: the file holds " << n << " of its " << f->layout.pointCount
                  << " point records" << std::endl;
        return false;
    }
    return true;
}

bool CLASIO::ReadData(int start, int count, std::vector<PointCloud>& out)
{
    if (path.empty()) return false;
    std::shared_ptr<OpenFile> f = las::OpenLas(path);
    if (!f) return false;
    const int64_t total = header.pointRecordsCount;
    if (start < 0 || start > total - 1 || count < 1) return false;
    const int64_t end = std::min<int64_t>({int64_t(start) + count, total, int64_t(f->layout.Readable())});
    if (end <= start) return true;
    const Decoder dec(f->layout);
    const int format = f->layout.format;
    out.reserve(out.size() + size_t(end - start));
    DispatchFormat(format, [&](auto F) {
        PointCloud c;
        for (int64_t i = start; i < end; ++i) {
            dec.DecodeAs<decltype(F)::value>(f->Record(i), c);
            if (las::IsValid(c, format)) out.push_back(c);
        }
    });
    return true;
}

bool CLASIO::ReadData(int start, int count, std::vector<XYZ>& out)
{
    if (path.empty()) return false;
    std::shared_ptr<OpenFile> f = las::OpenLas(path);
    if (!f) return false;
    const int64_t total = header.pointRecordsCount;
    if (start < 0 || start > total - 1 || count < 1 || count > total) return false;
    const int64_t end = std::min<int64_t>({int64_t(start) + count, total, int64_t(f->layout.Readable())});
    if (end <= start) return true;
    const Decoder dec(f->layout);
    const int format = f->layout.format;
    out.reserve(out.size() + size_t(end - start));
    DispatchFormat(format, [&](auto F) {
        PointCloud c;
        for (int64_t i = start; i < end; ++i) {
            dec.DecodeAs<decltype(F)::value>(f->Record(i), c);
            if (las::IsValid(c, format)) out.push_back(XYZ{c.x, c.y, c.z});
        }
    });
    return true;
}

bool CLASIO::ReadData(std::vector<int>& ids, std::vector<PointCloud>& out, CProcessBase* progress)
{
    if (path.empty()) return false;
    std::shared_ptr<OpenFile> f = las::OpenLas(path);
    if (!f) return false;
    if (progress) progress->SetStepNum(static_cast<int>(ids.size()));
    const int64_t total = header.pointRecordsCount;
    const int64_t readable = std::min<int64_t>(total, int64_t(f->layout.Readable()));
    const Decoder dec(f->layout);
    out.reserve(out.size() + ids.size());
    DispatchFormat(f->layout.format, [&](auto F) {
        PointCloud c;
        for (int id : ids) {
            if (id >= 0 && id < readable) {
                dec.DecodeAs<decltype(F)::value>(f->Record(uint64_t(id)), c);
                out.push_back(c);
            }
            if (progress) progress->StepIt();
        }
    });
    return true;
}

bool CLASIO::ReadData(std::vector<int>& ids, std::vector<XYZ>& out)
{
    if (path.empty()) return false;
    std::shared_ptr<OpenFile> f = las::OpenLas(path);
    if (!f) return false;
    const int64_t total = header.pointRecordsCount;
    const int64_t readable = std::min<int64_t>(total, int64_t(f->layout.Readable()));
    const Decoder dec(f->layout);
    out.reserve(out.size() + ids.size());
    for (int id : ids) {
        if (id < 0 || id >= readable) continue;
        XYZ q;
        dec.Coordinates(f->Record(uint64_t(id)), q);
        out.push_back(q);
    }
    return true;
}

bool CLASIO::WriteTxt(std::string, std::string, std::string) { return true; }

} // namespace OmbrioIO
