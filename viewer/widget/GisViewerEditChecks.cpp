// Edit permissions shared by the edit operations and the edit tools: may a
// layer, and every selected feature, be changed.
#include "viewer/widget/GisViewer.h"

#include "core/layers/layers/GisLayerVector.h"
#include "formats/gdal/vectorlayer/GisLayerGdalVector.h"

namespace Vantrel::Viewer {

using FeatureSources::FeatureHitTestResult;
using Formats::Common::Gdal::GisLayerGdalVector;

bool GisViewer::canEditLayer(int layerIndex) const
{
    if (layerIndex < 0 || layerIndex >= m_layers.size())
        return false;
    const GisLayer* layer = m_layers.at(layerIndex).layer;
    return layer && layer->canEdit();
}

bool GisViewer::isEditableFeatureHit(const FeatureHitTestResult& hit) const
{
    if (!hit.isValid() || !hit.shape)
        return false;
    const GisLayerVector* layer = layerAt(hit.layerIndex);
    if (!layer || !layer->isEditing())
        return false;
    if (hit.fromFeatureSource)
        return dynamic_cast<const GisLayerGdalVector*>(layer) && hit.featureId >= 1;
    return layer->getShape(hit.shape->id()) != nullptr;
}

bool GisViewer::canEditSelectedFeatures() const
{
    if (m_selectedFeatures.isEmpty())
        return false;
    for (const FeatureHitTestResult& hit : m_selectedFeatures) {
        if (!isEditableFeatureHit(hit))
            return false;
    }
    return true;
}

} // namespace Vantrel::Viewer
