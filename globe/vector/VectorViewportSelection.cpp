// The viewport selection: the records of the grid cells around the viewer,
// paged through a query cursor, or collected cell by cell through the
// session's per-cell id cache.

#include "core/foundation/coordinatesystems/CoordinateTransformer.h"
#include "globe/vector/VectorCellKeys.h"
#include "globe/vector/VectorImportResult.h"
#include "globe/vector/VectorBudgetExceeded.h"
#include "globe/vector/SourceRecordReadContext.h"
#include "globe/vector/VectorCacheBytes.h"
#include "globe/vector/VectorKeptRecords.h"
#include "globe/vector/VectorRecordReading.h"
#include "globe/vector/VectorSelectionStages.h"
#include "globe/vector/VectorSourceSession.h"

#include <algorithm>

namespace Vantrel3D::GlobeRuntime {

using Vantrel::Core::Shapes::GisExtent;
using Vantrel::Viewer::FeatureSources::GdalShapefileFeatureSource;

namespace {

constexpr std::size_t insertStride = 256;
// Larger pages read the rest of their records by id.
constexpr std::size_t maxKeptRecords = 4096;

[[noreturn]] void throwCellLimit()
{
    throw VectorBudgetExceeded("The selected cells exceed 250,000 records. Zoom in.");
}

// The ids of one cell straight from the feature source.
std::shared_ptr<std::vector<int>> queryCell(VectorSelectionContext& context, const GisExtent& region)
{
    const GdalShapefileFeatureSource& source = *context.session->state->featureSource;
    auto request = context.request;
    request.extent = region;
    auto ids = std::make_shared<std::vector<int>>();
    const auto cursor = source.queryCursor(request);
    if (!cursor) {
        QList<int> found;
        if (context.keptRecords) {
            // The page reads its records with the selection's request, unfiltered.
            auto readRequest = context.request;
            readRequest.extent = GisExtent();
            found = source.query(
                request, context.keptRecords->queryReads(readRequest, readsAllVectorAttributes(context.settings)));
        } else {
            found = source.query(request);
        }
        throwIfSelectionCancelled(context.cancel);
        if (found.size() > maxSelectedRecords) {
            throwCellLimit();
        }
        ids->assign(found.cbegin(), found.cend());
        return ids;
    }
    bool exhausted = false;
    while (!exhausted) {
        const auto page = readCheckedPage(context, *cursor, 1024, "SDK source query cursor invalidated.");
        if (page.recordIds.size() > maxSelectedRecords - static_cast<qsizetype>(ids->size())) {
            throwCellLimit();
        }
        ids->insert(ids->end(), page.recordIds.cbegin(), page.recordIds.cend());
        exhausted = page.exhausted;
    }
    return ids;
}

// Adds a cell's ids to the union, which stays within the record limit.
void mergeCell(const VectorSelectionContext& context, const std::vector<int>& cell, std::vector<int>& merged)
{
    for (std::size_t first = 0; first < cell.size(); first += insertStride) {
        throwIfSelectionCancelled(context.cancel);
        const std::size_t last = std::min(cell.size(), first + insertStride);
        merged.insert(merged.end(), cell.begin() + static_cast<std::ptrdiff_t>(first),
            cell.begin() + static_cast<std::ptrdiff_t>(last));
        // Ids shared by cells count once: duplicates go before the limit is judged.
        if (merged.size() > static_cast<std::size_t>(maxSelectedRecords)) {
            std::sort(merged.begin(), merged.end());
            merged.erase(std::unique(merged.begin(), merged.end()), merged.end());
            if (merged.size() > static_cast<std::size_t>(maxSelectedRecords)) {
                throwCellLimit();
            }
        }
    }
}

} // namespace

VectorSelectedIds selectViewportRecords(VectorSelectionContext& context, std::vector<int>& pageIds)
{
    const std::vector<GeographicQueryCell> cells = requestedSourceCells(context.settings);
    if (cells.empty()) {
        throw VectorBudgetExceeded("Local cell coverage exceeds the bounded query window. Zoom in.");
    }
    QStringList keys;
    keys.reserve(static_cast<qsizetype>(cells.size()));
    for (const GeographicQueryCell& cell : cells) {
        keys.append(vectorCellKey(cell));
    }
    const QString joined = keys.join(QLatin1Char('|'));
    VectorSourceSession::State& state = *context.session->state;
    VectorImportResult& result = context.result;
    const bool paged = context.settings.contains(QStringLiteral("pageSize"));

    if (paged && state.featureSource->usesFeatureLocatorTable()) {
        VectorCursorQuery query;
        query.viewport = true;
        query.regions = [&context, &cells] {
            const auto fromWgs84 = wgs84ToSource(context);
            QList<GisExtent> regions;
            for (const GeographicQueryCell& cell : cells) {
                regions.append(sourceRegion(fromWgs84.get(), queryCellBounds(cell)));
            }
            return regions;
        };
        query.cellKeys = keys;
        query.queryKey = state.indexKind + QLatin1Char('/') + joined;
        query.scanRegions = cells.front().coarseLevel > 0;
        pageIds = readCursorPage(context, query);
        return {};
    }
    if (paged) {
        if (auto cached = state.requestRecordIds.cache.get(
                joined, state.requestRecordIds.hits, state.requestRecordIds.misses)) {
            result.cellKeys = keys;
            return cached;
        }
    }

    if (paged && context.settings.value(QStringLiteral("pageOffset")).toInt() == 0) {
        // A first page holds the lowest ids of the cells, which their queries read anyway.
        const auto pageSize = static_cast<std::size_t>(std::max(context.settings.value(QStringLiteral("pageSize")).toInt(), 0));
        context.keptRecords = std::make_shared<VectorKeptRecords>(
            std::min(pageSize, maxKeptRecords), SourceRecordReadContext::coordinateBudget);
    }
    const auto fromWgs84 = wgs84ToSource(context);
    std::vector<int> merged;
    for (std::size_t i = 0; i < cells.size(); ++i) {
        throwIfSelectionCancelled(context.cancel);
        reportProgress(context.progress, QStringLiteral("Querying SDK source cells"), static_cast<int>(i),
            static_cast<int>(cells.size()));
        const GisExtent region = sourceRegion(fromWgs84.get(), queryCellBounds(cells[i]));
        const QString& key = keys.at(static_cast<qsizetype>(i));
        const auto cached = state.cellRecordIds.cache.get(key, state.cellRecordIds.hits, state.cellRecordIds.misses);
        const std::shared_ptr<std::vector<int>> fresh = cached ? nullptr : queryCell(context, region);
        mergeCell(context, cached ? *cached : *fresh, merged);
        throwIfSelectionCancelled(context.cancel);
        if (fresh) {
            // A refused entry only means the cell is queried again next time.
            state.cellRecordIds.cache.put(key, fresh, vectorCellRecordIdsBytes(key, *fresh));
        }
        result.cellKeys.append(key);
    }
    std::sort(merged.begin(), merged.end());
    merged.erase(std::unique(merged.begin(), merged.end()), merged.end());
    auto list = std::make_shared<const std::vector<int>>(std::move(merged));
    if (!paged) {
        return list;
    }
    const std::uint64_t bytes = vectorRequestRecordIdsBytes(joined, *list);
    auto stored = state.requestRecordIds.cache.put(joined, list, bytes);
    if (!stored) {
        stored = state.requestRecordIds.cache.chargeDetached(list, bytes);
    }
    if (!stored) {
        throw VectorBudgetExceeded(
            "Source query exceeds the shared memory budget. Previous completed coverage is retained.");
    }
    return stored;
}

} // namespace Vantrel3D::GlobeRuntime
