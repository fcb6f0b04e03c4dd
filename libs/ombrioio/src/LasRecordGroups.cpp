// Records dealt into groups: a counting sweep, then a placing sweep into one block of memory.
#include "LasRecordGroups.h"

#include "HugePages.h"
#include "LasFile.h"

#include <sys/mman.h>

#include <algorithm>
#include <atomic>
#include <iostream>
#include <system_error>
#include <thread>

namespace OmbrioIO {

namespace {

constexpr uint64_t kSweepBytes = uint64_t(4) << 20;
// Notes of the counting sweep: a record in no group, or in more than one.
constexpr uint16_t kNone = 0xFFFE, kSeveral = 0xFFFF;
// Records a thread of a sweep takes at least: fewer are not worth a thread.
constexpr uint64_t kRunRecords = uint64_t(1) << 16;

// Runs fn(part) for parts 0 .. n-1 side by side, part 0 on this thread; a part whose thread
// cannot be started runs here.
template <class Fn>
void InParts(unsigned n, const Fn& fn)
{
    std::vector<std::thread> threads;
    for (unsigned part = 1; part < n; ++part) {
        try {
            threads.emplace_back(fn, part);
        } catch (const std::system_error&) {
            fn(part);
        }
    }
    fn(0u);
    for (std::thread& t : threads) t.join();
}

} // namespace

struct LasRecordGroups::State {
    explicit State(const las::FileLayout& layout) : dec(layout) {}
    ~State()
    {
        if (block) ::munmap(block, blockBytes);
    }
    las::Decoder dec;
    uint32_t stride = 0; // of the records
    uint32_t pitch = 0;  // of the slots: a record, then its index in the file
    void* block = nullptr;
    size_t blockBytes = 0;
    uint8_t* data = nullptr;
    std::vector<uint64_t> start; // group g holds slots [start[g], start[g + 1]) of data
};

LasRecordGroups::LasRecordGroups() = default;
LasRecordGroups::~LasRecordGroups() = default;

bool LasRecordGroups::Read(const std::string& path, uint32_t groupCount, const Assign& assign, unsigned threads)
{
    state_.reset();
    try {
        std::shared_ptr<las::OpenFile> f = las::OpenLas(path);
        if (!f) return false;
        const las::FileLayout& L = f->layout;
        if (L.recordsPresent < L.pointCount) return false;
        auto s = std::make_unique<State>(L);
        s->stride = L.recordLength;
        s->pitch = L.recordLength + uint32_t(sizeof(uint32_t));
        const uint64_t n = L.pointCount, stride = L.recordLength;
        const unsigned parts = static_cast<unsigned>(std::clamp<uint64_t>(n / kRunRecords, 1, std::max(1u, threads)));

        // Per part, how many of its records each group takes, then where the next one goes.
        std::vector<std::vector<uint64_t>> at(parts, std::vector<uint64_t>(groupCount, 0));
        // The counting sweep notes each record's group when it has one alone, so the placing
        // sweep asks only for the others.
        const bool noted = groupCount < kSeveral;
        std::vector<uint16_t> single(noted ? n : 0);
        las::AdviseHugePages(single.data(), single.size() * sizeof(uint16_t));
        std::atomic<bool> failed{false};
        // A record and its index go together: one stream of writes for each group.
        auto put = [&s, stride](uint64_t slot, const uint8_t* rec, uint64_t i) {
            uint8_t* to = s->data + slot * s->pitch;
            std::copy(rec, rec + stride, to);
            las::Store<uint32_t>(to + stride, static_cast<uint32_t>(i));
        };
        auto sweep = [&](unsigned part, bool place) {
            const uint64_t first = n * part / parts, end = n * (part + 1) / parts;
            const uint64_t perRead = std::max<uint64_t>(1, kSweepBytes / stride);
            std::vector<uint8_t> buffer(std::min(perRead, end - first) * stride);
            std::vector<uint32_t> groups;
            std::vector<uint64_t>& next = at[part];
            for (uint64_t from = first; from < end && !failed; from += perRead) {
                const uint64_t k = std::min(perRead, end - from);
                if (!las::ReadAt(f->map->fd(), buffer.data(), k * stride, L.dataOffset + from * stride)) {
                    failed = true;
                    return;
                }
                const uint8_t* rec = buffer.data();
                for (uint64_t i = from; i < from + k; ++i, rec += stride) {
                    if (place && noted && single[i] != kSeveral) {
                        if (single[i] != kNone) put(next[single[i]]++, rec, i);
                        continue;
                    }
                    double x, y;
                    s->dec.XY(rec, x, y);
                    groups.clear();
                    assign(x, y, groups);
                    if (!place && noted)
                        single[i] = groups.empty() ? kNone : groups.size() == 1 ? uint16_t(groups[0]) : kSeveral;
                    for (uint32_t g : groups) {
                        if (g >= groupCount) {
                            failed = true;
                            return;
                        }
                        if (place)
                            put(next[g]++, rec, i);
                        else
                            ++next[g];
                    }
                }
            }
        };
        // Nothing thrown may leave a thread.
        auto sweepOrFail = [&](unsigned part, bool place) {
            try {
                sweep(part, place);
            } catch (...) {
                failed = true;
            }
        };
        InParts(parts, [&](unsigned part) { sweepOrFail(part, false); });
        if (failed) return false;

        s->start.assign(size_t(groupCount) + 1, 0);
        uint64_t total = 0;
        for (uint32_t g = 0; g < groupCount; ++g) {
            s->start[g] = total;
            for (unsigned part = 0; part < parts; ++part) {
                const uint64_t taken = at[part][g];
                at[part][g] = total;
                total += taken;
            }
        }
        s->start[groupCount] = total;
        if (total > 0) {
            // On 2 MB pages, faulted in by the placing threads side by side: a fault for each
            // small page would cost more than filling it.
            const size_t bytes = total * s->pitch;
            s->blockBytes = ((bytes + HugePages::kSize - 1) & ~(HugePages::kSize - 1)) + HugePages::kSize;
            void* block = ::mmap(nullptr, s->blockBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
            if (block == MAP_FAILED) {
                std::cout << "LAS reader exception: no memory for the point records" << std::endl;
                return false;
            }
            s->block = block;
            s->data = static_cast<uint8_t*>(HugePages::Inner(block, s->blockBytes, HugePages::kSize).Data());
            las::AdviseHugePages(s->data, bytes);
            InParts(parts, [&](unsigned part) { sweepOrFail(part, true); });
            if (failed) {
                std::cout << "LAS reader exception: the point records cannot be read" << std::endl;
                return false;
            }
        }
        state_ = std::move(s);
        return true;
    } catch (const std::exception& e) {
        std::cout << "LAS reader exception: " << e.what() << std::endl;
        state_.reset();
        return false;
    }
}

uint64_t LasRecordGroups::Count(uint32_t g) const { return state_->start[g + 1] - state_->start[g]; }

bool LasRecordGroups::Append(uint32_t g, std::vector<PointCloud>& out) const
{
    const State& s = *state_;
    const uint64_t n = Count(g);
    const size_t base = out.size();
    try {
        if (out.capacity() - base < n) {
            out.reserve(base + n);
            las::AdviseHugePages(out.data() + base, n * sizeof(PointCloud));
        }
    } catch (const std::exception& e) {
        std::cout << "LAS reader exception: " << e.what() << std::endl;
        return false;
    }
    const uint8_t* rec = s.data + s.start[g] * s.pitch;
    las::DispatchFormat(s.dec.format, [&](auto F) {
        // Grown a piece at a time, so each piece is still in cache when its points land on it.
        constexpr size_t piece = 2048;
        for (size_t first = 0; first < n; first += piece) {
            const size_t end = std::min<size_t>(n, first + piece);
            out.resize(base + end);
            PointCloud* to = out.data() + base;
            for (size_t k = first; k < end; ++k, rec += s.pitch)
                s.dec.DecodeAs<decltype(F)::value>(rec, to[k], las::Load<uint32_t>(rec + s.stride));
        }
    });
    return true;
}

bool LasRecordGroups::Encode(uint32_t g, const PointHeader& header, const std::vector<PointCloud>& points,
                             EncodedPoints& out) const
{
    const State& s = *state_;
    las::HeldRecords held;
    held.data = s.data + s.start[g] * s.pitch;
    held.count = Count(g);
    held.pitch = s.pitch;
    held.tag = s.dec.tag;
    held.format = s.dec.format;
    held.length = s.stride;
    return las::EncodeLasOver(header, points, held, out);
}

void LasRecordGroups::Release(uint32_t g)
{
    const State& s = *state_;
    // Only whole (huge) pages of the group's own: its neighbours may still be read.
    HugePages::Discard(s.data + s.start[g] * s.pitch, (s.start[g + 1] - s.start[g]) * s.pitch);
}

} // namespace OmbrioIO
