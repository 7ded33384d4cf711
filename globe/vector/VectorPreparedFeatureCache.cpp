#include "globe/vector/VectorPreparedFeatureCache.h"

#include "globe/vector/BudgetAdmission.h"

#include <algorithm>
#include <limits>
#include <mutex>
#include <utility>

namespace Vantrel3D::GlobeRuntime {

namespace {

constexpr std::uint64_t chunkTableEntryBytes = 128;
constexpr std::uint64_t entryOverheadBytes = 1024;
constexpr std::uint64_t blockOverheadBytes = 352;

} // namespace

VectorPreparedFeatureCache::VectorPreparedFeatureCache(
    std::uint64_t byteLimit, std::shared_ptr<VectorSourceCacheBudget> cacheBudget, std::uint64_t entryLimit)
    : budget(cacheBudget)
    , cache(byteLimit, std::move(cacheBudget), entryLimit)
{
}

bool VectorPreparedFeatureCache::store(const QString& key, const VectorVertexArray& array)
{
    using Block = VectorVertexArray::Block;
    const std::uint64_t base = 2 * static_cast<std::uint64_t>(key.capacity())
        + chunkTableEntryBytes * static_cast<std::uint64_t>(array.chunks.size()) + entryOverheadBytes;
    std::uint64_t total = base;
    std::uint64_t unleased = 0;
    // Each block counts once; an array has few chunks, so the earlier ones
    // are searched in place rather than gathered per store.
    const auto chunksBegin = array.chunks.cbegin();
    for (auto at = chunksBegin; at != array.chunks.cend(); ++at) {
        const Block* block = at->block.get();
        if (std::any_of(chunksBegin, at, [block](const VectorVertexArray::Chunk& earlier) {
                return earlier.block.get() == block;
            })) {
            continue;
        }
        // Read under the block's lock, released before the budget is asked.
        std::lock_guard<std::mutex> guard(block->mutex);
        const std::uint64_t bytes = blockOverheadBytes
            + sizeof(GlobeRenderVertex<GlobeVectorVertexTag>) * static_cast<std::uint64_t>(block->records.capacity());
        total += bytes;
        if (!block->capacityLease && block->extraLeases.empty()) {
            unleased += bytes;
        }
    }
    std::shared_ptr<void> chunkLease = budget->tryAcquire(unleased);
    if (!chunkLease) {
        return false;
    }
    auto stored = std::make_shared<VectorVertexArray>(array);
    const MemoryAdmission admission = budgetAdmission(budget);
    const VectorPreparedArrayCache::OnLease onLease = [&](const std::shared_ptr<VectorPreparedArrayCache::Lease>&) {
        stored->attachLease(chunkLease, admission);
    };
    std::shared_ptr<const VectorVertexArray> held = cache.put(key, stored, total, onLease, base);
    if (!held) {
        held = cache.chargeDetached(stored, total, onLease, base);
    }
    {
        std::lock_guard<std::mutex> guard(cache.state->mutex);
        const std::uint64_t charged = std::min<std::uint64_t>(
            cache.state->chargedBytes, static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max()));
        peakBytes = std::max(peakBytes, static_cast<std::int32_t>(charged));
    }
    return static_cast<bool>(held);
}

} // namespace Vantrel3D::GlobeRuntime
