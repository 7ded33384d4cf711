#include "globe/cells/VectorSelection.h"

#include "globe/cells/VectorFeatureRanges.h"
#include "globe/cells/VectorLayerState.h"
#include "globe/vector/VectorMeshInstances.h"
#include "globe/vector/VectorSourceSession.h"

#include <algorithm>
#include <utility>

namespace Vantrel3D::GlobeRuntime {

namespace {

bool hasFeature(const VectorRenderMesh& mesh, const QString& featureKey)
{
    return std::any_of(mesh.features.cbegin(), mesh.features.cend(),
        [&featureKey](const VectorRenderMesh::FeatureRecord& record) { return record.featureKey == featureKey; });
}

// A spatial chunk cut from the layer's current source.
bool chunkOf(const VectorRenderMesh& picked, const VectorLayerState& layer)
{
    return picked.spatialChunk && !picked.groupKey.isEmpty() && picked.groupKey == layer.layerId
        && picked.parentKey == layer.result.sourceKey;
}

bool ownsMesh(const VectorLayerState& layer, const VectorRenderMesh* picked)
{
    if (layer.result.mesh.get() == picked) {
        return true;
    }
    return std::any_of(layer.cellMeshes.cbegin(), layer.cellMeshes.cend(),
        [picked](const std::shared_ptr<const VectorRenderMesh>& mesh) { return mesh.get() == picked; });
}

// A record number of the source, written in canonical decimal only: "007"
// or "+7" name no record.
bool denseRecordKey(const VectorLayerState& layer, const QString& featureKey)
{
    if (!layer.result.session) {
        return false;
    }
    bool ok = false;
    const qlonglong record = featureKey.toLongLong(&ok);
    if (!ok || record < 0 || QString::number(record) != featureKey) {
        return false;
    }
    return record < layer.result.session->denseAttributeRecordCount();
}

// Copies of the feature's vertices in the highlight colour, widened.
std::shared_ptr<VectorRenderMesh> highlightFromMesh(const VectorRenderMesh& source, const QString& featureKey)
{
    auto highlight = std::make_shared<VectorRenderMesh>();
    highlight->origin = source.origin;
    highlight->style.lineWidth = source.style.lineWidth + 3.0f;
    highlight->style.pointSize = source.style.pointSize + 4.0f;
    // The copies are charged where the source's vertices are.
    highlight->vertices.adoptCallback(source.vertices);
    forEachFeatureRange(source, featureKey, [&](std::uint64_t first, std::uint64_t last) {
        highlight->vertices.insert(highlight->vertices.vertexCount, source.vertices, first, last);
    });
    const std::uint64_t count = highlight->vertices.vertexCount;
    if (count == 0) {
        return {};
    }
    highlight->vertices.recolor(0, count, 1.0f, 0.8f, 0.05f);
    highlight->primaryVertexCount = static_cast<std::uint32_t>(count);
    return highlight;
}

} // namespace

VectorSelection::VectorSelection() = default;
VectorSelection::VectorSelection(const VectorSelection& other) = default;
VectorSelection::VectorSelection(VectorSelection&& other) noexcept = default;
VectorSelection& VectorSelection::operator=(const VectorSelection& other) = default;
VectorSelection& VectorSelection::operator=(VectorSelection&& other) noexcept = default;
VectorSelection::~VectorSelection() = default;

void VectorSelection::clear()
{
    mesh.reset();
    layerId.clear();
    sourceKey.clear();
    featureId.clear();
}

int VectorSelection::select(const std::vector<VectorLayerState>& layers,
    std::shared_ptr<const VectorRenderMesh> picked, const QString& featureKey)
{
    clear();
    if (!picked || featureKey.isEmpty()) {
        return -1;
    }
    for (std::size_t index = 0; index < layers.size(); ++index) {
        const VectorLayerState& layer = layers[index];
        if (!layer.viewportStreaming) {
            continue;
        }
        const bool chunk = chunkOf(*picked, layer);
        if (!chunk && !ownsMesh(layer, picked.get())) {
            continue;
        }
        const bool known = layer.drawCache.contains(featureKey)
            || (layer.drawCache.cells() == 0 && layer.result.mesh && hasFeature(*layer.result.mesh, featureKey))
            || (chunk && hasFeature(*picked, featureKey)) || denseRecordKey(layer, featureKey);
        if (!known) {
            return -1;
        }
        layerId = layer.layerId;
        sourceKey = layer.result.sourceKey;
        featureId = featureKey;
        rebuild(layer);
        return static_cast<int>(index);
    }
    return -1;
}

int VectorSelection::retain(const std::vector<VectorLayerState>& layers)
{
    if (!featureId.isEmpty()) {
        for (std::size_t index = 0; index < layers.size(); ++index) {
            const VectorLayerState& layer = layers[index];
            if (layer.viewportStreaming && layer.layerId == layerId && layer.result.sourceKey == sourceKey) {
                rebuild(layer);
                return static_cast<int>(index);
            }
        }
    }
    clear();
    return -1;
}

void VectorSelection::rebuild(const VectorLayerState& layer)
{
    mesh.reset();
    if (layer.result.overview) {
        return;
    }
    if (layer.drawCache.cells() > 0) {
        mesh = layer.drawCache.selection(featureId);
        return;
    }
    if (layer.result.mesh) {
        mesh = highlightFromMesh(*layer.result.mesh, featureId);
    }
}

} // namespace Vantrel3D::GlobeRuntime
