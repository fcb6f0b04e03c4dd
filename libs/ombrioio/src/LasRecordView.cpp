// The point records of a LAS file through its mapping, decoded record by record on demand.
#include "LasRecordView.h"

#include "LasFile.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>

namespace OmbrioIO {

struct LasRecordView::State {
    explicit State(const las::FileLayout& layout) : dec(layout) {}
    las::Decoder dec;
    std::shared_ptr<las::OpenFile> file;
    const uint8_t* records = nullptr;
    uint64_t count = 0;
    uint32_t stride = 0;
};

LasRecordView::LasRecordView() = default;
LasRecordView::~LasRecordView() = default;

bool LasRecordView::Open(const std::string& path)
{
    state_.reset();
    std::shared_ptr<las::OpenFile> f = las::OpenLas(path);
    if (!f) return false;
    const las::FileLayout& L = f->layout;
    if (L.recordsPresent < L.pointCount || L.pointCount > UINT32_MAX) return false;
    auto s = std::make_unique<State>(L);
    s->records = f->map->data() + L.dataOffset;
    s->count = L.pointCount;
    s->stride = L.recordLength;
    if (s->count > 0) {
#ifdef MADV_POPULATE_READ
        // One call maps the pages in: a fault for each would cost more than reading them.
        const uintptr_t page = static_cast<uintptr_t>(::sysconf(_SC_PAGESIZE));
        const uintptr_t begin = reinterpret_cast<uintptr_t>(s->records) & ~(page - 1);
        const uintptr_t end = reinterpret_cast<uintptr_t>(s->records) + s->count * s->stride;
        ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_POPULATE_READ);
#endif
    }
    s->file = std::move(f);
    state_ = std::move(s);
    return true;
}
uint64_t LasRecordView::Count() const { return state_ ? state_->count : 0; }

void LasRecordView::XY(uint64_t first, uint64_t n, double* xy) const
{
    const las::Decoder& dec = state_->dec;
    const uint8_t* rec = state_->records + first * state_->stride;
    for (uint64_t k = 0; k < n; ++k, rec += state_->stride) dec.XY(rec, xy[2 * k], xy[2 * k + 1]);
}

void LasRecordView::Append(const uint32_t* ids, size_t n, std::vector<PointCloud>& out) const
{
    const size_t base = out.size();
    if (out.capacity() - base < n) {
        out.reserve(base + n);
        las::AdviseHugePages(out.data() + base, n * sizeof(PointCloud));
    }
    const las::Decoder& dec = state_->dec;
    const uint8_t* records = state_->records;
    const uint64_t stride = state_->stride;
    las::DispatchFormat(dec.format, [&](auto F) {
        // Grown a piece at a time, so each piece is still in cache when its records land on it.
        constexpr size_t piece = 2048, ahead = 16;
        for (size_t first = 0; first < n; first += piece) {
            const size_t end = std::min(n, first + piece);
            out.resize(base + end);
            PointCloud* to = out.data() + base;
            // The records are scattered over the file: each is asked for a little early.
            for (size_t k = first; k < end; ++k) {
                if (k + ahead < n) __builtin_prefetch(records + ids[k + ahead] * stride);
                dec.DecodeAs<decltype(F)::value>(records + ids[k] * stride, to[k]);
            }
        }
    });
}

} // namespace OmbrioIO
