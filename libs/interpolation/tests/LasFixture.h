// Writes small LAS 1.2 point-format-1 files for the tests and benchmarks, independently of the
// library's own writer. Header counts and bounds come from the points written.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

namespace las_fixture {

struct Point {
    double x = 0, y = 0, z = 0;
    uint8_t classification = 1;
    uint8_t returnNumber = 1;
    uint8_t numberOfReturns = 1;
};

class Writer {
public:
    Writer(const std::string& path, double offsetX, double offsetY, double scale = 0.01)
        : offset_{offsetX, offsetY, 0}, scale_(scale)
    {
        file_ = std::fopen(path.c_str(), "wb");
        if (!file_) throw std::runtime_error("cannot write " + path);
        std::vector<char> blank(kHeaderSize, 0);
        std::fwrite(blank.data(), 1, blank.size(), file_);
        buffer_.reserve(kRecordLength * 65536);
    }
    ~Writer() { Close(); }
    Writer(const Writer&) = delete;
    Writer& operator=(const Writer&) = delete;

    void Add(const Point& p)
    {
        const int32_t X = Encode(p.x, 0), Y = Encode(p.y, 1), Z = Encode(p.z, 2);
        const double q[3] = {X * scale_ + offset_[0], Y * scale_ + offset_[1], Z * scale_ + offset_[2]};
        for (int a = 0; a < 3; ++a) {
            min_[a] = std::min(min_[a], q[a]);
            max_[a] = std::max(max_[a], q[a]);
        }
        char rec[kRecordLength] = {};
        Put(rec, 0, X);
        Put(rec, 4, Y);
        Put(rec, 8, Z);
        rec[14] = static_cast<char>((p.returnNumber & 7) | ((p.numberOfReturns & 7) << 3));
        rec[15] = static_cast<char>(p.classification);
        buffer_.insert(buffer_.end(), rec, rec + kRecordLength);
        if (p.returnNumber >= 1 && p.returnNumber <= 5) ++byReturn_[p.returnNumber - 1];
        ++count_;
        if (buffer_.size() >= kRecordLength * 65536) Flush();
    }

    void Close()
    {
        if (!file_) return;
        Flush();
        char h[kHeaderSize] = {};
        std::memcpy(h, "LASF", 4);
        h[24] = 1;
        h[25] = 2;
        std::memcpy(h + 26, "fixture", 7);
        std::memcpy(h + 58, "fixture", 7);
        Put(h, 94, static_cast<uint16_t>(kHeaderSize));
        Put(h, 96, static_cast<uint32_t>(kHeaderSize));
        Put(h, 100, static_cast<uint32_t>(0));
        h[104] = 1;
        Put(h, 105, static_cast<uint16_t>(kRecordLength));
        Put(h, 107, count_);
        for (int i = 0; i < 5; ++i) Put(h, 111 + 4 * i, byReturn_[i]);
        for (int a = 0; a < 3; ++a) Put(h, 131 + 8 * a, scale_);
        for (int a = 0; a < 3; ++a) Put(h, 155 + 8 * a, offset_[a]);
        if (count_ == 0) min_[0] = min_[1] = min_[2] = max_[0] = max_[1] = max_[2] = 0;
        for (int a = 0; a < 3; ++a) {
            Put(h, 179 + 16 * a, max_[a]);
            Put(h, 187 + 16 * a, min_[a]);
        }
        std::fseek(file_, 0, SEEK_SET);
        std::fwrite(h, 1, kHeaderSize, file_);
        std::fclose(file_);
        file_ = nullptr;
    }

private:
    static constexpr size_t kHeaderSize = 227;
    static constexpr size_t kRecordLength = 28;

    template <typename T>
    static void Put(char* at, size_t offset, T value) { std::memcpy(at + offset, &value, sizeof value); }

    int32_t Encode(double v, int axis) const { return static_cast<int32_t>(std::llround((v - offset_[axis]) / scale_)); }

    void Flush()
    {
        if (!buffer_.empty()) std::fwrite(buffer_.data(), 1, buffer_.size(), file_);
        buffer_.clear();
    }

    std::FILE* file_ = nullptr;
    double offset_[3];
    double scale_;
    double min_[3] = {std::numeric_limits<double>::max(), std::numeric_limits<double>::max(),
                      std::numeric_limits<double>::max()};
    double max_[3] = {std::numeric_limits<double>::lowest(), std::numeric_limits<double>::lowest(),
                      std::numeric_limits<double>::lowest()};
    uint32_t count_ = 0;
    uint32_t byReturn_[5] = {};
    std::vector<char> buffer_;
};

inline void Write(const std::string& path, const std::vector<Point>& points, double offsetX = 0,
                  double offsetY = 0, double scale = 0.01)
{
    Writer w(path, offsetX, offsetY, scale);
    for (const Point& p : points) w.Add(p);
    w.Close();
}

} // namespace las_fixture
