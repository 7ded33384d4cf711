// Edit permissions: whether a layer, and every selected feature, may be edited.
#include "viewer/widget/GisViewer.h"

#include "core/layers/layers/GisLayerVector.h"
#include "formats/gdal/vectorlayer/GisLayerGdalVector.h"

namespace Vantrel::Viewer {

bool GisViewer::canEditLayer(int layerIndex) const
{
    if (layerIndex < 0 || layerIndex >= m_layers.size())
        return false;
    const GisLayer* layer = m_layers.at(layerIndex).layer;
    return layer && layer->canEdit();
}

bool GisViewer::canEditSelectedFeatures() const
{
    if (m_selectedFeatures.isEmpty())
        return false;
    for (const FeatureHitTestResult& hit : m_selectedFeatures) {
        if (!hit.isValid() || !hit.shape)
            return false;
        // The hit's own layer pointer may be stale; the index names the layer.
        if (hit.layerIndex < 0 || hit.layerIndex >= m_layers.size())
            return false;
        auto* vector = dynamic_cast<GisLayerVector*>(m_layers.at(hit.layerIndex).layer);
        if (!vector || !vector->isEditing())
            return false;
        if (hit.fromFeatureSource) {
            if (!dynamic_cast<const Formats::Common::Gdal::GisLayerGdalVector*>(vector) || hit.featureId <= 0)
                return false;
        } else if (!vector->getShape(hit.shape->id())) {
            return false;
        }
    }
    return true;
}

bool GisViewer::canMoveSelectedFeatures() const
{
    return canEditSelectedFeatures();
}

} // namespace Vantrel::Viewer
