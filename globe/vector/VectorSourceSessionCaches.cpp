// A source session's cache limits, counters and density summaries, taken
// under the session lock before any cache's own.

#include "globe/vector/VectorSourceSession.h"

#include "globe/vector/VectorImportResult.h"
#include "globe/vector/VectorQueryCursor.h"
#include "globe/vector/VectorRecordSelection.h"
#include "viewer/data/GdalShapefileFeatureSource.h"
#include "viewer3d/geometry/VectorSourceCacheBudget.h"

#include <algorithm>

namespace Vantrel3D::GlobeRuntime {

namespace {

std::uint64_t byteLimitOf(int bytes)
{
    return static_cast<std::uint64_t>(std::max(bytes, 0));
}

} // namespace

std::uint64_t VectorSourceSession::sdkOpenCount() const
{
    return state->openGeneration.load();
}

int VectorSourceSession::denseAttributeRecordCount() const
{
    return static_cast<int>(state->denseRecordCount.load());
}

void VectorSourceSession::setCellCacheLimits(std::uint64_t bytes, std::uint64_t entries)
{
    std::lock_guard<std::mutex> lock(state->mutex);
    state->cellRecordIds.cache.setLimits(bytes, entries);
    state->requestRecordIds.cache.setLimits(bytes, std::min<std::uint64_t>(entries, 1));
}

void VectorSourceSession::setPreparedCacheLimit(int bytes)
{
    std::lock_guard<std::mutex> lock(state->mutex);
    state->preparedFeatures.cache.setLimits(byteLimitOf(bytes), VectorPreparedArrayCache::unlimited);
}

void VectorSourceSession::setSourceCacheLimit(int bytes)
{
    std::lock_guard<std::mutex> lock(state->mutex);
    state->sourceFeatures.cache.setLimits(byteLimitOf(bytes), VectorSourceFeatureCache::unlimited);
}

VectorSourceSession::CacheSnapshot VectorSourceSession::cacheSnapshot() const
{
    std::lock_guard<std::mutex> lock(state->mutex);
    const State& s = *state;
    CacheSnapshot snapshot;
    snapshot.cellCache = s.cellRecordIds.cache.counters(s.cellRecordIds.hits, s.cellRecordIds.misses);
    snapshot.requestCache = s.requestRecordIds.cache.counters(s.requestRecordIds.hits, s.requestRecordIds.misses);
    const CacheCounters source = s.sourceFeatures.cache.counters();
    snapshot.sourceHits = s.sourceFeatures.hits;
    snapshot.sourceMisses = s.sourceFeatures.misses;
    snapshot.sourceBytes = static_cast<std::uint32_t>(source.bytes);
    snapshot.sourceByteLimit = static_cast<std::uint32_t>(source.byteLimit);
    snapshot.sourceEntries = static_cast<std::uint32_t>(source.entries);
    const CacheCounters prepared = s.preparedFeatures.cache.counters();
    snapshot.preparedHits = s.preparedFeatures.hits;
    snapshot.preparedMisses = s.preparedFeatures.misses;
    snapshot.preparedBytes = static_cast<std::uint32_t>(prepared.bytes);
    snapshot.preparedByteLimit = static_cast<std::uint32_t>(prepared.byteLimit);
    snapshot.preparedEntries = static_cast<std::uint32_t>(prepared.entries);
    if (s.featureSource) {
        const auto geometry = s.featureSource->geometryCacheSnapshot();
        snapshot.geometryHits = geometry.hits;
        snapshot.geometryMisses = geometry.misses;
        snapshot.geometryCost = static_cast<std::uint32_t>(geometry.cost);
        snapshot.geometryCostLimit = static_cast<std::uint32_t>(geometry.maxCost);
        const auto batch = s.featureSource->batchReadSnapshot();
        snapshot.batchReads = {batch.featuresRead, batch.seeks, batch.rewinds};
    }
    const auto& budget = *VectorSourceCacheBudget::shared()->state;
    snapshot.budgetUsed = budget.used.load();
    snapshot.budgetLimit = budget.limit;
    snapshot.budgetPeak = budget.peak.load();
    snapshot.budgetDenied = budget.denied.load();
    snapshot.pageReads = s.pageReads;
    return snapshot;
}

void VectorSourceSession::cacheDensitySummary(const QJsonArray& bounds, const VectorImportResult& result)
{
    // Only a complete count qualifies: one page that reached the end of the
    // overview query, every record counted with or without an extent.
    if (!result.densityGrid || result.hasMore || result.session.get() != this || !result.cursor
        || result.totalRecords < 0
        || qint64(result.totalRecords) != qint64(result.recordCount) + result.recordsWithoutExtent
        || bounds.size() != 4) {
        return;
    }
    std::lock_guard<std::mutex> lock(state->mutex);
    const VectorQueryCursor& cursor = *result.cursor;
    if (cursor.session.get() != this || cursor.openGeneration != state->openGeneration.load()) {
        return;
    }
    const QString boundsKey = vectorOverviewBoundsKey(bounds);
    if (cursor.queryKey != state->indexKind + QStringLiteral("/overview/") + boundsKey || !cursor.exhausted) {
        return;
    }
    auto summary = std::make_shared<VectorDensitySummary>();
    summary->grid = result.densityGrid;
    summary->representedRecords = result.recordCount;
    summary->recordsWithoutExtent = result.recordsWithoutExtent;
    summary->totalRecords = result.totalRecords;
    state->densitySummaries.put(boundsKey, std::move(summary), vectorDensitySummaryBytes);
}

} // namespace Vantrel3D::GlobeRuntime
