#include "globe/cells/VectorLayerPresentation.h"

#include "globe/cells/VectorCellStream.h"
#include "globe/cells/VectorLayerState.h"

namespace Vantrel3D::GlobeRuntime {

std::optional<VectorCellPresentationJob::Input> vectorLayerPresentationInput(
    const VectorLayerState& layer, const QString& viewKey, bool hold, bool profile)
{
    if (hold || !layer.cellStream || layer.cellViewKey != viewKey || !layer.viewportStreaming
        || layer.result.settings.value(QStringLiteral("autoViewport")).toBool(false) != true) {
        return std::nullopt;
    }
    VectorCellPresentationJob::Input input;
    input.residency = layer.cellStream->residency();
    input.drawCache = layer.drawCache;
    input.source = layer.result;
    input.cells = layer.cellViewKeys;
    input.layerId = layer.layerId;
    input.viewKey = layer.cellViewKey;
    input.overviewSize = layer.overviewSize;
    input.transitions = layer.cellViewTransition || layer.cellStream->hasRefinedPlan();
    input.profile = profile;
    return input;
}

VectorLayerCompletion applyVectorLayerPresentation(
    VectorLayerState& layer, VectorCellPresentationJob::Result result, const QString& viewKey)
{
    if (!layer.viewportStreaming || result.layerId != layer.layerId || layer.cellViewKey != result.viewKey
        || result.viewKey != viewKey) {
        return VectorLayerCompletion::Stale;
    }
    if (result.waiting) {
        if (layer.cellStream) {
            layer.cellStream->setSchedulingPaused(false);
        }
        return VectorLayerCompletion::Waiting;
    }
    if (result.error.isEmpty() && !result.view.mesh) {
        result.error = QStringLiteral("Prepared vector mesh is missing.");
    }
    if (!result.error.isEmpty()) {
        if (layer.cellStream) {
            layer.cellStream->cancel();
        }
        layer.status = result.error + QStringLiteral(" Previous coverage retained.");
        if (layer.cellViewActive) {
            layer.failedCellViewKey = layer.cellViewKey;
            layer.failedCellViewError = result.error;
            layer.plannedViewKey.clear();
            if (layer.cellStream) {
                layer.cellStream->releaseCells();
            }
            layer.cellViewActive = false;
        }
        return VectorLayerCompletion::Failed;
    }
    layer.drawCache = std::move(result.drawCache);
    layer.cellMeshes = std::move(result.meshes);
    layer.styledMesh = result.view.mesh;
    const auto& style = layer.styledMesh->style;
    layer.committedStyle = {style.lineWidth, style.pointSize, style.opacity};
    layer.result = std::move(result.view);
    layer.loadedViewKey = layer.cellViewKey;
    if (layer.result.hasMore) {
        layer.status = QStringLiteral("Loading cells: %1 / %2 complete")
                           .arg(layer.result.completedCellKeys.size())
                           .arg(layer.cellViewKeys.size());
    } else {
        layer.status = QStringLiteral("Viewport: %1 records loaded").arg(layer.result.recordCount);
    }
    return VectorLayerCompletion::Applied;
}

} // namespace Vantrel3D::GlobeRuntime
