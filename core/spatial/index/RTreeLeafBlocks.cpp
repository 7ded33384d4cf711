#include "core/spatial/index/RTreeLeafBlocks.h"

#include "core/foundation/memory/HugePageAdvice.h"

#include <algorithm>

namespace Vantrel::Core::Spatial::RTree {

namespace {

constexpr qint64 kEntryBytes = qint64(sizeof(SpatialIndexItem)) + 4 * qint64(sizeof(double));
constexpr qint64 kLargestBlock = qint64(128) << 20;
constexpr qint64 kLargeBlock = qint64(4) << 20; // where large pages are advised
constexpr qint64 kLargePage = qint64(2) << 20;
static_assert(alignof(SpatialIndexItem) <= alignof(double) && sizeof(SpatialIndexItem) % alignof(double) == 0);

} // namespace

std::pair<SpatialIndexItem*, double*> RTreeLeafBlocks::take(qsizetype count, qint64 entriesLeft)
{
    const qint64 bytes = qint64(count) * kEntryBytes;
    if (bytes > m_left) {
        qint64 size = std::max(bytes, std::min(entriesLeft * kEntryBytes, kLargestBlock));
        // A large block starts and ends on a 2 MB boundary, so that all of it
        // can take large pages; the bytes skipped are never touched.
        const bool large = size >= kLargeBlock;
        if (large)
            size = (size + kLargePage - 1) / kLargePage * kLargePage;
        auto block = std::make_unique_for_overwrite<std::byte[]>(size_t(size + (large ? kLargePage : 0)));
        m_next = block.get();
        if (large) {
            m_next += (kLargePage - qint64(quintptr(m_next) % kLargePage)) % kLargePage;
            Memory::adviseHugePages(m_next, size);
        }
        m_left = size;
        m_blocks->push_back(std::move(block));
    }
    auto* items = reinterpret_cast<SpatialIndexItem*>(m_next);
    auto* boxes = reinterpret_cast<double*>(m_next + count * qint64(sizeof(SpatialIndexItem)));
    m_next += bytes;
    m_left -= bytes;
    return {items, boxes};
}

} // namespace Vantrel::Core::Spatial::RTree
