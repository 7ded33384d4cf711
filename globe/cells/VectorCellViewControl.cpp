#include "globe/cells/VectorCellViewControl.h"

#include "globe/vector/VectorCellKeys.h"
#include "globe/cells/VectorCellStream.h"
#include "globe/cells/VectorLayerState.h"
#include "globe/vector/VectorAttributeFields.h"

#include "viewer3d/geometry/VectorSourceCacheBudget.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <numbers>
#include <utility>

namespace Vantrel3D::GlobeRuntime {
namespace {

constexpr std::uint64_t batchPageLimit = 3;
constexpr std::uint64_t batchByteLimit = 2097152;
// Below this much free CPU budget deferring pages only holds memory longer.
constexpr std::uint64_t batchCpuHeadroom = 4194304;

void resetBatch(VectorLayerState& layer)
{
    layer.batchBytes = 0;
    layer.batchPageCount = 0;
    ++layer.batchEpoch;
}

// The stream event belongs to the layer's current view.
bool isCurrent(const VectorLayerState& layer, std::uint64_t generation, const QString& viewKey)
{
    return layer.viewportStreaming && layer.cellStream && layer.cellStream->generation() == generation
        && layer.cellViewKey == viewKey;
}

// The committed snapshot of the cell, or null.
const VectorImportResult* loadedPage(const VectorCellStream& stream, const QString& cellKey)
{
    const auto& entries = stream.residency().entries;
    const auto entry = entries.constFind(cellKey);
    return entry == entries.cend() ? nullptr : entry->snapshot.get();
}

std::uint64_t freeCpuBytes()
{
    const auto root = VectorSourceCacheBudget::sharedCpuRoot();
    const std::uint64_t limit = root->state->limit;
    // `used` may briefly exceed the limit while a lease is being refused.
    return limit - std::min(root->state->used.load(), limit);
}

} // namespace

bool applyVectorCellPlan(VectorLayerState& layer, std::uint64_t generation, const QStringList& cellKeys)
{
    if (!layer.cellStream || layer.cellStream->generation() != generation) {
        return false;
    }
    resetBatch(layer);
    layer.cellViewKeys = cellKeys;
    layer.cellStream->setSchedulingPaused(false);
    return true;
}

QJsonObject prepareVectorCellView(VectorLayerState& layer, const QString& viewKey, const QJsonArray& bounds,
    double renderToleranceMetres, const QStringList& cellKeys)
{
    const bool explicitCells = !cellKeys.isEmpty();
    layer.cellViewTransition = layer.cellViewActive || explicitCells;
    layer.cellViewActive = explicitCells;
    resetBatch(layer);
    layer.cellViewKey = viewKey;
    layer.cellViewKeys = explicitCells ? cellKeys : cellKeysForBounds(bounds);

    QJsonObject settings = layer.result.settings;
    settings.insert(QStringLiteral("renderToleranceMetres"), renderToleranceMetres);
    QJsonArray fields;
    for (const QString& field : vectorStyleFields(layer.result.style)) {
        fields.append(field);
    }
    settings.insert(QStringLiteral("attributeFields"), fields);
    layer.status = QStringLiteral("Loading visible area\u2026");
    return settings;
}

bool startVectorCellView(VectorLayerState& layer, const QString& viewKey, const QString& currentViewKey,
    const QJsonObject& settings, Vec3 focusDirection)
{
    if (!layer.viewportStreaming || !layer.cellStream || layer.cellViewKey != viewKey || viewKey != currentViewKey) {
        return false;
    }
    constexpr double degrees = 180.0 / std::numbers::pi;
    const double longitude = std::atan2(focusDirection.y, focusDirection.x) * degrees;
    const double latitude = std::atan2(focusDirection.z, std::hypot(focusDirection.x, focusDirection.y)) * degrees;
    // The stream's callbacks may replace the layer's stream while it starts.
    const std::shared_ptr<VectorCellStream> stream = layer.cellStream;
    stream->setView(layer.result.path, layer.sourceLayerIndex, layer.sourceCrs, settings, layer.cellViewKeys,
        layer.result.session, std::pair{longitude, latitude});
    if (layer.cellViewTransition && !layer.result.cellSnapshots.empty()) {
        // The old cells stay in place until the new view's pages are committed.
        stream->setSchedulingPaused(true);
    }
    return true;
}

VectorCellPageAction vectorCellPageReady(VectorLayerState& layer, std::uint64_t generation, const QString& viewKey,
    const QString& cellKey, bool allowBatch)
{
    if (!isCurrent(layer, generation, viewKey)) {
        return VectorCellPageAction::Ignore;
    }
    const VectorCellStream& stream = *layer.cellStream;
    if ((!layer.cellViewTransition && !stream.hasRefinedPlan()) || layer.result.cellSnapshots.empty()) {
        return VectorCellPageAction::Accept;
    }
    const VectorImportResult* page = loadedPage(stream, cellKey);
    if (page == nullptr) {
        return VectorCellPageAction::Ignore;
    }
    const std::uint64_t previous = layer.batchPageCount;
    layer.batchPageCount = std::min(previous + 1, batchPageLimit);
    const std::uint64_t room = batchByteLimit - std::min(layer.batchBytes, batchByteLimit);
    layer.batchBytes += std::min(room, vectorImportResultBytes(*page));
    const bool full = layer.batchPageCount == batchPageLimit || layer.batchBytes >= batchByteLimit;
    const bool complete = std::all_of(layer.cellViewKeys.cbegin(), layer.cellViewKeys.cend(),
        [&stream](const QString& key) { return loadedPage(stream, key) != nullptr; });
    if (full || freeCpuBytes() < batchCpuHeadroom || complete || !allowBatch) {
        return VectorCellPageAction::PublishNow;
    }
    return previous == 0 ? VectorCellPageAction::StartBatch : VectorCellPageAction::ContinueBatch;
}

VectorCellFinishAction finishVectorCellLoad(
    VectorLayerState& layer, std::uint64_t generation, const QString& viewKey, const QString& error)
{
    if (!isCurrent(layer, generation, viewKey)) {
        return VectorCellFinishAction::Ignore;
    }
    if (error.isEmpty()) {
        const VectorImportResult& result = layer.result;
        return result.hasMore || result.sourceOnly || result.overview ? VectorCellFinishAction::Refresh
                                                                      : VectorCellFinishAction::Ignore;
    }
    resetBatch(layer);
    layer.status = QStringLiteral("Cell load failed: ") + error + QStringLiteral(" Previous coverage retained.");
    if (layer.cellViewActive) {
        // Planning does not retry an explicit-cells view that failed.
        layer.failedCellViewKey = layer.cellViewKey;
        layer.failedCellViewError = error;
        layer.plannedViewKey.clear();
        layer.cellStream->releaseCells();
        layer.cellViewActive = false;
    }
    return VectorCellFinishAction::Failed;
}

} // namespace Vantrel3D::GlobeRuntime
