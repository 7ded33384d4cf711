#include "globe/cells/VectorSourceLayerPreparation.h"

#include "globe/vector/VectorMeshInstances.h"

#include <QColor>
#include <QUuid>

#include <memory>
#include <utility>

namespace Vantrel3D::GlobeRuntime {

VectorSourceOutcome vectorSourceOutcome(const VectorImportResult& result, bool cancelled)
{
    if (cancelled) {
        return VectorSourceOutcome::Cancelled;
    }
    if (result.budgetExceeded) {
        return VectorSourceOutcome::BudgetExceeded;
    }
    if (!result.error.isEmpty()) {
        return VectorSourceOutcome::Failed;
    }
    if (!result.layerNames.isEmpty()) {
        return VectorSourceOutcome::LayerChoiceRequired;
    }
    if (result.coordinateSystemRequired) {
        return VectorSourceOutcome::CoordinateSystemRequired;
    }
    return result.mesh ? VectorSourceOutcome::Ready : VectorSourceOutcome::NoGeometry;
}

std::optional<VectorLayerState> prepareVectorSourceLayer(
    VectorImportResult result, int sourceLayerIndex, QString sourceCrs, QColor colour)
{
    if (vectorSourceOutcome(result, false) != VectorSourceOutcome::Ready || !colour.isValid()) {
        return std::nullopt;
    }
    // Recolouring writes to a copy whose vertex blocks detach on write, so a
    // renderer still drawing the imported mesh keeps its colours.
    const std::shared_ptr<VectorRenderMesh> imported = result.mesh;
    result.mesh = std::make_shared<VectorRenderMesh>(*imported);
    if (result.baseMesh == imported) {
        result.baseMesh = result.mesh;
    }
    if (result.sourceOnly) {
        // Cell pages styled later take the layer's colour from here.
        result.style.insert(QStringLiteral("baseColor"), colour.name(QColor::HexRgb));
    }
    auto& vertices = result.mesh->vertices;
    vertices.recolor(0, vertices.vertexCount, colour.redF(), colour.greenF(), colour.blueF());

    std::optional<VectorLayerState> layer(std::in_place);
    layer->result = std::move(result);
    layer->viewportStreaming = true;
    layer->sourceLayerIndex = sourceLayerIndex;
    layer->sourceCrs = std::move(sourceCrs);
    layer->layerId = QUuid::createUuid().toString(QUuid::WithBraces);
    return layer;
}

} // namespace Vantrel3D::GlobeRuntime
