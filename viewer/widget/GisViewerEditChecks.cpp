// Checks shared by the edit operations and the edit tools: may the selected
// features be changed, and the moved copy of a shape.
#include "viewer/widget/GisViewer.h"

#include "core/foundation/shapes/GisShapePolygon.h"
#include "core/layers/layers/GisLayerVector.h"
#include "formats/gdal/vectorlayer/GisLayerGdalVector.h"

namespace Vantrel::Viewer {

using Core::Shapes::GisShapePolygon;
using FeatureSources::FeatureHitTestResult;
using Formats::Common::Gdal::GisLayerGdalVector;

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

std::unique_ptr<Core::Shapes::GisShape> GisViewer::translatedShapeCopy(const GisShape& shape, double dx, double dy)
{
    std::unique_ptr<GisShape> copy = shape.clone();
    if (!copy)
        return nullptr;
    const auto shift = [dx, dy](QList<QList<GisShapePoint>>& parts) {
        for (QList<GisShapePoint>& part : parts) {
            for (GisShapePoint& point : part) {
                point.setX(point.x() + dx);
                point.setY(point.y() + dy);
            }
        }
    };
    if (auto* point = dynamic_cast<GisShapePoint*>(copy.get())) {
        point->setX(point->x() + dx);
        point->setY(point->y() + dy);
    } else if (auto* polyline = dynamic_cast<GisShapePolyline*>(copy.get())) {
        shift(polyline->parts());
    } else if (auto* polygon = dynamic_cast<GisShapePolygon*>(copy.get())) {
        shift(polygon->parts());
    } else {
        return nullptr;
    }
    return copy;
}

} // namespace Vantrel::Viewer
