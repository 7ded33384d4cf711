#include "viewer/widget/GisViewer.h"

#include "formats/gdal/vectorlayer/GisLayerGdalVector.h"
#include "viewer/data/GdalShapefileFeatureSource.h"

namespace Vantrel::Viewer {

QVariant GisViewer::attributeValueForFeature(const LayerEntry& entry, int row, const QString& fieldName) const
{
    const auto* vector = dynamic_cast<const GisLayerVector*>(entry.layer);
    if (fieldName.isEmpty() || !vector)
        return {};
    // Uncommitted provider edits live in the layer, not in the data source.
    const auto* gdal = dynamic_cast<const Formats::Common::Gdal::GisLayerGdalVector*>(vector);
    if (!(gdal && gdal->hasProviderEditChanges())) {
        const auto* source = dynamic_cast<const FeatureSources::GdalShapefileFeatureSource*>(entry.featureSource.get());
        if (source && source->isOpen())
            return source->attributeValue(row, fieldName);
    }
    return vector->attributeValueForRow(row, fieldName);
}

} // namespace Vantrel::Viewer
