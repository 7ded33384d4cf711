#include "globe/cells/VectorLayerPublication.h"

#include "globe/cells/FrameIntervalStats.h"
#include "globe/cells/VectorCellStream.h"
#include "globe/cells/VectorLayerState.h"
#include "globe/cells/VectorSpatialMeshes.h"
#include "globe/vector/VectorPresentation.h"

#include <chrono>
#include <utility>

namespace Vantrel3D::GlobeRuntime {
namespace {

constexpr std::uint64_t spatialChunkLimit = 32766;

bool styleChanged(const VectorLayerState& layer)
{
    const auto& mesh = layer.result.mesh;
    if (layer.styledMesh != mesh) {
        return true;
    }
    // A NaN never equals what was committed, so such a mesh rebuilds each time.
    return mesh
        && !(mesh->style.lineWidth == layer.committedStyle.lineWidth
            && mesh->style.pointSize == layer.committedStyle.pointSize
            && mesh->style.opacity == layer.committedStyle.opacity);
}

bool usesCellPath(const VectorLayerState& layer)
{
    return layer.cellStream && !layer.result.overview && !layer.result.sourceOnly
        && layer.result.cellKeys == layer.cellViewKeys;
}

bool presentationDue(const VectorImportResult& result)
{
    const bool due = result.presentationPending
        || (result.style.value(QStringLiteral("labels")).toBool(false) && !result.labelMesh);
    return due && (result.cellView || (result.mesh && result.mesh->vertices.vertexCount > 0));
}

// Rebuilds the layer's cell meshes; false, with `error` set, when it failed.
bool rebuild(VectorLayerState& layer, QString& error)
{
    if (usesCellPath(layer)) {
        // A cell view carries the layer's feature count, while the update
        // checks it against the features the cells own: give it the view's
        // records for the call, as the presentation run does.
        VectorImportResult& view = layer.result;
        const int featureCount = std::exchange(view.featureCount, view.recordCount);
        const bool updated = layer.drawCache.update(
            layer.cellStream->residency(), layer.cellViewKeys, view, layer.layerId, layer.cellMeshes, error);
        view.featureCount = featureCount;
        return updated;
    }
    VectorImportResult& result = layer.result;
    if (presentationDue(result)
        && !applyVectorPresentation(result, result.style, error, nullptr, VectorLabelBudget{1000, 1000000},
            VectorPresentationMode::Build, false)) {
        return false;
    }
    layer.drawCache.clear();
    layer.cellMeshes = vectorSpatialMeshes(result.mesh, spatialChunkLimit, layer.layerId, result.hasMore);
    return true;
}

} // namespace

std::vector<std::shared_ptr<const VectorRenderMesh>> prepareVectorLayerPublication(
    std::vector<VectorLayerState>& layers, FrameIntervalStats* stats)
{
    std::vector<std::shared_ptr<const VectorRenderMesh>> out;
    for (auto layer = layers.rbegin(); layer != layers.rend(); ++layer) {
        if (!layer->viewportStreaming) {
            continue;
        }
        if (styleChanged(*layer)) {
            const auto start = std::chrono::steady_clock::now();
            QString error;
            if (rebuild(*layer, error)) {
                layer->styledMesh = layer->result.mesh;
                recordFrameInterval(stats, start);
                if (layer->styledMesh) {
                    const auto& style = layer->styledMesh->style;
                    layer->committedStyle = {style.lineWidth, style.pointSize, style.opacity};
                }
            } else {
                layer->status = error + QStringLiteral(" Previous drawing retained.");
                recordFrameInterval(stats, start);
            }
        }
        out.insert(out.end(), layer->cellMeshes.begin(), layer->cellMeshes.end());
    }
    for (auto layer = layers.rbegin(); layer != layers.rend(); ++layer) {
        if (!layer->viewportStreaming) {
            continue;
        }
        if (layer->drawCache.cells() == 0) {
            const auto& labels = layer->result.labelMesh;
            if (labels && labels->vertices.vertexCount > 0) {
                out.push_back(labels);
            }
        } else {
            const auto labels = layer->drawCache.labels();
            out.insert(out.end(), labels.begin(), labels.end());
            // The cells' own labels replace the layer's.
            layer->result.labelMesh.reset();
        }
    }
    return out;
}

} // namespace Vantrel3D::GlobeRuntime
