#include "globe/cells/VectorStyleCommit.h"

#include "globe/cells/VectorCellStream.h"
#include "globe/cells/VectorLayerState.h"

#include <utility>

namespace Vantrel3D::GlobeRuntime {

VectorStyleCommitToken vectorStyleCommitToken(
    const VectorLayerState& layer, const QString& style, std::uint64_t generation)
{
    VectorStyleCommitToken token;
    token.layerId = layer.layerId;
    token.style = style;
    token.mesh = layer.result.mesh;
    token.generation = generation;
    token.viewportStreaming = layer.viewportStreaming;
    return token;
}

VectorPreparedStyle prepareVectorCellStyle(VectorCellPresentationJob::Input input, const std::atomic<bool>& cancel)
{
    VectorPreparedStyle prepared;
    // The commit installs the cache the meshes were built in.
    prepared.drawCache = std::move(input.drawCache);
    if (cancel.load()) {
        prepared.cancelled = true;
        return prepared;
    }
    VectorCellDrawCache::Membership membership;
    if (!prepared.drawCache.prepareMembership(input.residency, input.cells, membership, prepared.error)) {
        return prepared;
    }
    // A failed update leaves the meshes empty and says why in `error`.
    prepared.drawCache.update(input.residency, input.cells, input.source, input.layerId, prepared.meshes,
        prepared.error, &cancel, nullptr, {}, &membership);
    prepared.cancelled = cancel.load();
    return prepared;
}

namespace {

// The first layer with the token's id, when it is still what the token saw.
VectorLayerState* unchangedLayer(std::vector<VectorLayerState>& layers, const VectorStyleCommitToken& token,
    const QString& style, std::uint64_t generation)
{
    for (VectorLayerState& layer : layers) {
        if (layer.layerId != token.layerId) {
            continue;
        }
        // The mesh object, not its content: a reload makes a new one.
        const bool unchanged = generation == token.generation && layer.result.mesh == token.mesh
            && layer.viewportStreaming == token.viewportStreaming && style == token.style;
        return unchanged ? &layer : nullptr;
    }
    return nullptr;
}

bool commitInto(std::vector<VectorLayerState>& layers, const VectorStyleCommitToken& token, const QString& style,
    std::uint64_t generation, VectorImportResult& result, QString& error, VectorPreparedStyle* prepared)
{
    if (prepared) {
        if (prepared->cancelled) {
            return false;
        }
        if (!prepared->error.isEmpty()) {
            error = prepared->error;
            return false;
        }
    }
    if (!result.error.isEmpty()) {
        error = result.error;
        return false;
    }
    if (!result.mesh) {
        error = QStringLiteral("Prepared style mesh is missing.");
        return false;
    }
    VectorLayerState* layer = unchangedLayer(layers, token, style, generation);
    if (!layer) {
        error = QStringLiteral("Layer or view changed while preparing the style; result discarded.");
        return false;
    }
    if (result.presentationPending && layer->cellStream && !prepared) {
        error = QStringLiteral("Prepared cell style is required.");
        return false;
    }
    if (!prepared) {
        layer->styledMesh.reset();
        layer->result = std::move(result);
        return true;
    }
    layer->drawCache = std::move(prepared->drawCache);
    layer->cellMeshes = std::move(prepared->meshes);
    layer->styledMesh = result.mesh;
    const auto& meshStyle = result.mesh->style;
    layer->committedStyle = {meshStyle.lineWidth, meshStyle.pointSize, meshStyle.opacity};
    layer->result = std::move(result);
    return true;
}

} // namespace

bool commitVectorStyle(std::vector<VectorLayerState>& layers, const VectorStyleCommitToken& token,
    const QString& style, std::uint64_t generation, VectorImportResult result, QString& error,
    VectorPreparedStyle* prepared)
{
    error.clear();
    // Held here so that a rejected result is gone before the caller goes on.
    VectorImportResult consumed = std::move(result);
    return commitInto(layers, token, style, generation, consumed, error, prepared);
}

bool vectorStyleNeedsRefresh(const VectorLayerState& layer)
{
    const VectorImportResult& result = layer.result;
    return result.hasMore || result.sourceOnly || result.overview || result.cellKeys != layer.cellViewKeys
        || (layer.cellStream && layer.cellStream->busy());
}

} // namespace Vantrel3D::GlobeRuntime
